#pragma once

#include <QString>

// Values that came from a client, made safe for a line of the server's logs: whatever a client
// sends, a value stays on its line, cannot pass for another field, and puts no terminal escape
// into a reader's screen.

// The text with every control character, format character, line or paragraph separator and the
// backslash written as an escape ("\n", "\x1b", "\u2028", "\\"), cut to maxChars; "%" and every
// other character stay as they are.
QString logValue(QStringView text, qsizetype maxChars = 256);

// A name in quotes, escaped as logValue does, with its quotes escaped too.
QString quotedForLog(QStringView name);
