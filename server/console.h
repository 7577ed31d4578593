#pragma once

#include <QString>
#include <cstdio>

// The server's lines on its standard output and error: one line each, flushed at once, so that a
// service's log and a script reading the output see them as they happen.

inline constexpr int refusedExit = 2;

void printLine(FILE* stream, const QString& line);

// Prints "zachet-server: reason" on stderr; returns the exit status of a refusal.
int refuse(const QString& reason);
