#pragma once

struct ServerOptions;
class Storage;

// --history and --restore-test: the history printed, or a removed test brought back from it; the
// exit status of the run.
int runHistoryCommand(Storage& storage, const ServerOptions& options);
