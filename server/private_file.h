#pragma once

#include <QString>

// Creates an empty file that only its owner may read and write (0600), whatever the umask, so
// that password hashes and grades are never readable by other users of the machine, not even
// between the file's creation and a later chmod. False when the file exists or cannot be made.
bool createPrivateFile(const QString& path);
