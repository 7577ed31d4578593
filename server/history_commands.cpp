/*
 * Runs the commands that work on the stored change history and turns each result into an exit
 * status. Any mode other than History leads to a restore, so the caller must have ruled out the
 * rest beforehand. Success prints to standard output and returns 0, while a failure returns what
 * refuse gives for its message.
 */
#include "history_commands.h"

#include "command_line.h"
#include "console.h"
#include "storage.h"

using namespace Qt::StringLiterals;

namespace {

int printHistory(Storage& storage, const ServerOptions& options) {
    const std::optional<QList<HistoryEntry>> entries =
        storage.history(options.tableName, options.since);
    // Only a failed read is refused; a history without entries prints nothing and still returns 0.
    if (!entries)
        return refuse(u"reading the history failed: "_s + storage.lastError());
    // One line a change, its fields split by tabs; the records are JSON, which escapes both.
    for (const HistoryEntry& entry : *entries)
        printLine(stdout, QStringList{entry.at, entry.account, entry.address, entry.change,
                                      entry.tableName, entry.before, entry.after}
                              .join(u'\t'));
    return 0;
}

int restoreTest(Storage& storage, const ServerOptions& options) {
    // Handed to the storage to be filled in, and read only after Done, to report who removed the
    // test and when.
    HistoryEntry removal;
    switch (storage.restoreTest(options.tableName, options.before, &removal)) {
    case Storage::Change::Done:
        printLine(stdout, u"restored the test \"%1\" as it was when %2 removed it at %3"_s.arg(
                              options.tableName, removal.account, removal.at));
        return 0;
    case Storage::Change::Exists:
        return refuse(u"a test \"%1\" exists; nothing changed"_s.arg(options.tableName));
    case Storage::Change::NoSuchTest:
        return refuse(u"the history holds no removal of a test \"%1\"%2; nothing changed"_s.arg(
            options.tableName,
            options.before.isEmpty() ? QString() : u" before "_s + options.before));
    case Storage::Change::NoSuchAccount:
    case Storage::Change::Failed:
        // Both cases leave the switch for the message below, which adds the storage's own reason.
        break;
    }
    return refuse(u"restoring failed: %1; nothing changed"_s.arg(storage.lastError()));
}

} // namespace

int runHistoryCommand(Storage& storage, const ServerOptions& options) {
    return options.mode == ServerOptions::Mode::History ? printHistory(storage, options)
                                                        : restoreTest(storage, options);
}
