#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

// Between credentials.cpp and the keyring's module (keyring_module.cpp), which holds QtKeychain:
// the module is opened at the first use of the keyring, not at every start.

enum class KeyringWork { Read, Write, Forget };

struct KeyringAnswer {
    enum Outcome { Done, NotFound, Failed };
    Outcome outcome = Failed;
    QString text;    // the password read
    QString problem; // the keyring's own words, when it failed
};

// Does the work on the password under that key of the client's service; text is the password to
// write, unused otherwise.
using KeyringCall = QCoro::Task<KeyringAnswer> (*)(KeyringWork work, QString key, QString text);

// The one function the module exports, by this name: it gives its KeyringCall.
using KeyringEntry = KeyringCall (*)();
inline constexpr char keyringEntryName[] = "zachetKeyringCall";
