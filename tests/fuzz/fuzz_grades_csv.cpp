// The server's import of grade rows from a CSV file; a refused file must say why.
#include "grades_csv.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QString error;
    if (!parseGradesCsv(QByteArrayView(data, qsizetype(size)), &error) && error.isEmpty())
        __builtin_trap();
    return 0;
}
