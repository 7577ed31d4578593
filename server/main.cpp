/*
 * Passes the command line to runZachetServer and exits with its result.
 */
#include "run.h"

int main(int argc, char** argv) {
    return runZachetServer(argc, argv);
}
