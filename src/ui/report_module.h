#pragma once

#include <QtGlobal>

// A function of the reports' module, which draws the statistics chart and shows the print
// preview: Qt Charts, Qt Print Support and the OpenGL libraries they need would cost every start
// of the client some milliseconds, for screens few starts open, so the module is opened at the
// first use of either. None when it is missing.
QFunctionPointer reportModuleFunction(const char* name);
