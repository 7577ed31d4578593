// The history of changes: Storage's statements on the history table, and a removed test brought
// back from it.
#include "storage.h"

#include "storage_rows.h"

#include <QDateTime>

using namespace Qt::StringLiterals;

namespace {

// The order must match the column lists of both SELECTs below, since fetchAll pairs them by
// position: column 4, table_name, goes into the fifth member, tableName.
QString HistoryEntry::*const historyColumns[] = {
    &HistoryEntry::at,        &HistoryEntry::account, &HistoryEntry::address,
    &HistoryEntry::change,    &HistoryEntry::tableName, &HistoryEntry::before,
    &HistoryEntry::after,
};

// A null QString binds as NULL; the history's columns hold empty texts instead.
QString notNull(const QString& text) {
    // A default QString, or one made from a default QByteArray, is null and not merely empty;
    // callers pass {} for a side that has no record.
    return text.isNull() ? u""_s : text;
}

} // namespace

// Makes one try and opens no transaction, so a false return must make the calling change fail. The
// time is UTC text of fixed width, such as 2026-09-01T08:30:00.000Z, so comparing texts compares
// times.
bool Storage::appendHistory(const Actor& by, const QString& change, const QString& tableName,
                            const QByteArray& before, const QByteArray& after) {
    return run(uR"(INSERT INTO history (at, account, address, change, table_name, before, after)
                   VALUES (?, ?, ?, ?, ?, ?, ?))"_s,
               {QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs), notNull(by.account),
                notNull(by.address), change, notNull(tableName),
                notNull(QString::fromUtf8(before)), notNull(QString::fromUtf8(after))});
}

std::optional<QList<HistoryEntry>> Storage::history(const QString& tableName,
                                                    const QString& since) {
    // The table name is bound twice: an empty one makes the first test true for every row, any
    // other leaves the choice to the second. A since of "2026-09-01" sorts before
    // "2026-09-01T08:30:00.000Z", so that whole day is included, and an empty one sorts before
    // every time.
    return readAll(uR"(SELECT at, account, address, change, table_name, before, after
                       FROM history WHERE (CAST(? AS TEXT) = '' OR table_name = ?) AND at >= ? ORDER BY id)"_s,
                   {notNull(tableName), notNull(tableName), notNull(since)}, historyColumns);
}

// The newest matching removal is taken, strictly earlier than the bound: a before of "2026-09-01"
// leaves out removals of that day. *restored is filled before the inserts, so it means something
// only when the outcome is Done.
Storage::Change Storage::restoreTest(const QString& tableName, const QString& before,
                                     HistoryEntry* restored, const Actor& by) {
    return inTransaction([&] {
        // "~" sorts after every time's text, so no bound is a bound no removal reaches.
        const std::optional<QList<HistoryEntry>> removals = fetchAll(
            uR"(SELECT at, account, address, change, table_name, before, after FROM history
                WHERE table_name = ? AND change = 'remove test' AND at < ?
                ORDER BY id DESC LIMIT 1)"_s,
            {tableName, before.isEmpty() ? u"~"_s : before}, historyColumns);
        if (!removals)
            return Change::Failed;
        TestRecord test;
        QList<QuestionRecord> questions;
        if (removals->isEmpty() ||
            !testWithQuestionsFromJson(removals->constFirst().before.toUtf8(), &test, &questions))
            return Change::NoSuchTest;
        *restored = removals->constFirst();
        // A refusal such as Exists is handed on as it is, before any question is inserted.
        const Change created = insertTest(test);
        if (created != Change::Done)
            return created;
        for (const QuestionRecord& question : questions) {
            // Any outcome but Done fails the whole restore, so a test never comes back with only
            // some of its questions.
            if (insertQuestion(tableName, question) != Change::Done)
                return Change::Failed;
        }
        return appendHistory(by, u"restore test"_s, tableName, {},
                             testWithQuestionsToJson(test, questions))
                   ? Change::Done
                   : Change::Failed;
    });
}
