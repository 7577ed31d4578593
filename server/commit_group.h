#pragma once

#include "storage.h"

#include <QList>
#include <QObject>
#include <functional>

// The pupils' changes (an attempt begun, answers saved, an attempt finished), committed in
// groups. A change waits until the event loop has handled the requests already readable, and
// every change that came meanwhile, above all those that arrived during the previous group's
// commit, runs in the same transaction: one flush to the disk confirms a classroom's worth of
// them, and each confirmed change still survives a power cut. A change takes effect at its
// group's commit, as if its request had arrived a moment later, and nothing is confirmed before.
// A server on several threads has a group per thread, on that thread's connection: SQLite's write
// lock (taken at BEGIN, waited for up to the busy timeout) or PostgreSQL orders the groups of two
// threads as it orders those of two instances.
class CommitGroup final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommitGroup)

public:
    // Calls of Storage's changes, which join the group's transaction.
    using Change = std::function<Storage::Change()>;
    // Told the change's outcome once the group's transaction has ended.
    using Told = std::function<void(Storage::Change)>;

    explicit CommitGroup(Storage& storage, QObject* parent = nullptr);

    void add(Change change, Told told);

private:
    void commit();

    Storage& m_storage;
    QList<Change> m_changes;
    QList<Told> m_told;
};
