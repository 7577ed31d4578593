#pragma once

struct ServerOptions;
class Storage;

// --open-test, --close-test and --sittings: a change to the sittings of a database, which a server
// running on it honours at its next request; the exit status.
int runSittingCommand(Storage& storage, const ServerOptions& options);
