#pragma once

struct ServerOptions;
class Storage;

// --add-user, --remove-user, --set-password and --list-users: one change to the accounts, or their
// list, then the exit status of the run.
int runAccountCommand(Storage& storage, const ServerOptions& options);
