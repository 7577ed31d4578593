/*
 * Converts each line to the locale's 8-bit encoding and prints it; refusals go the same way.
 */
#include "console.h"

using namespace Qt::StringLiterals;

void printLine(FILE* stream, const QString& line) {
    std::fputs(qPrintable(line + u'\n'), stream);
    std::fflush(stream);
}

int refuse(const QString& reason) {
    printLine(stderr, u"zachet-server: "_s + reason);
    return refusedExit;
}
