#include "commit_group.h"

#include <utility>

CommitGroup::CommitGroup(Storage& storage, QObject* parent)
    : QObject(parent)
    , m_storage(storage) {}

void CommitGroup::add(Change change, Told told) {
    // Queued, the commit runs after the requests already readable, which join this group. A
    // group still waiting when the server stops is dropped unconfirmed; the page sends it again.
    if (m_changes.isEmpty())
        QMetaObject::invokeMethod(this, &CommitGroup::commit, Qt::QueuedConnection);
    m_changes.append(std::move(change));
    m_told.append(std::move(told));
}

void CommitGroup::commit() {
    const QList<Change> changes = std::exchange(m_changes, {});
    const QList<Told> told = std::exchange(m_told, {});
    const QList<Storage::Change> outcomes = m_storage.inOneTransaction(changes);
    for (qsizetype i = 0; i < told.size(); ++i)
        told.at(i)(outcomes.at(i));
}
