#pragma once

// The whole zachet-server program: command line, storage, then serving until SIGINT or SIGTERM.
// Exit status 2 for a bad command line, a database that cannot serve
// or an address that cannot be had.
int runZachetServer(int argc, char** argv);
