#pragma once

#include <QtGlobal>

// Parts of the client that few starts use (the keyring, the chart and the print preview) are
// modules, opened at their first use, so that a start does not pay for loading them. Each is
// installed in a folder below the libraries' own and found from the executable, or else, for a
// program that runs from the build tree (tests, a built client), in the build tree.
struct ModulePlaces {
    const char* fromExecutable; // relative to the executable's folder
    const char* inBuildTree;
};

// A function the module exports, by its name; none when the module or the function is missing.
// The module is opened once and kept open for the rest of the run. The window's thread only.
QFunctionPointer moduleFunction(const ModulePlaces& module, const char* function);
