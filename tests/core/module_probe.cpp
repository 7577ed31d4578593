// Prints whether the keyring's module is found from where this program runs: found or missing.
#include "keyring_calls.h"
#include "module_library.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const bool found = moduleFunction({ZACHET_KEYRING_MODULE_BESIDE, ZACHET_KEYRING_MODULE_BUILT},
                                      keyringEntryName) != nullptr;
    std::puts(found ? "found" : "missing");
    return 0;
}
