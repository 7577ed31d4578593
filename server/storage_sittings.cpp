// Sittings and the pupils' attempts at them: Storage's statements on the sittings, attempts and
// attempt_answers tables, and a finished attempt's grade row.
#include "storage.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>

using namespace Qt::StringLiterals;

namespace {

const QString attemptColumns =
    uR"(id, sitting_id, token, pupil, class_number, seed, started_at, deadline, finished_at,
        score, total, grade,
        (SELECT s.table_name FROM sittings s WHERE s.id = attempts.sitting_id))"_s;

// Expects a query that stands on a row and was selected with attemptColumns, from value(0), the
// id, to value(12), the test's table name. An empty finishedAt marks an attempt still open, which
// startAttempt relies on.
Attempt attemptFrom(const QSqlQuery& query) {
    Attempt a;
    a.id = query.value(0).toLongLong();
    a.sittingId = query.value(1).toLongLong();
    a.token = query.value(2).toString();
    a.pupil = query.value(3).toString();
    a.classNumber = query.value(4).toString();
    a.seed = query.value(5).toLongLong();
    a.startedAt = query.value(6).toString();
    a.deadline = query.value(7).toString();
    a.finishedAt = query.value(8).toString();
    a.score = query.value(9).toString();
    a.total = query.value(10).toString();
    a.grade = query.value(11).toString();
    a.tableName = query.value(12).toString();
    return a;
}

// Reads the row by position in the order of sittingColumns, so the two change together.
Sitting sittingFrom(const QSqlQuery& query) {
    Sitting s;
    s.id = query.value(0).toLongLong();
    s.code = query.value(1).toString();
    s.tableName = query.value(2).toString();
    // Classes are stored one to a line: "9A\n9B" gives two entries. Without SkipEmptyParts the
    // empty text of a sitting with no classes would come back as a list of one empty class.
    s.classes = query.value(3).toString().split(u'\n', Qt::SkipEmptyParts);
    s.minutes = query.value(4).toInt();
    s.attempts = query.value(5).toInt();
    s.openedAt = query.value(6).toString();
    s.closedAt = query.value(7).toString();
    return s;
}

// The attempts at a test, in all of its sittings.
const QString ofTest = u"sitting_id IN (SELECT id FROM sittings WHERE table_name = ?)"_s;

// The order is the one sittingFrom counts by, from 0 for id to 7 for closed_at.
const QString sittingColumns =
    u"id, code, table_name, classes, minutes, attempts, opened_at, closed_at"_s;

// The sitting as addSitting writes it into the history. The id and the opening and closing times
// are left out.
QByteArray sittingJson(const Sitting& sitting) {
    return QJsonDocument(QJsonObject{{u"code"_s, sitting.code},
                                     {u"tableName"_s, sitting.tableName},
                                     {u"classes"_s, QJsonArray::fromStringList(sitting.classes)},
                                     {u"minutes"_s, sitting.minutes},
                                     {u"attempts"_s, sitting.attempts}})
        .toJson(QJsonDocument::Compact);
}

// A null QString binds as NULL; these columns hold empty texts instead.
QString notNull(const QString& text) {
    return text.isNull() ? u""_s : text;
}

// UTC with milliseconds gives texts of one width and zone, such as 2031-05-04T08:30:00.000Z, which
// sort as text in the order of time.
QString nowText() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

} // namespace

// Checks that the test exists, inserts the sitting, reads its new id back into the caller's object
// and adds a history entry, all within one transaction. NoSuchTest and Exists tell a missing test
// and a code already taken apart from a failed statement.
Storage::Change Storage::addSitting(Sitting& sitting, const Actor& by) {
    return inTransaction([&] {
        QSqlQuery* test = statement(u"SELECT count(*) FROM tests WHERE table_name = ?"_s);
        if (!run(test, {sitting.tableName}) || !test->next())
            return Change::Failed;
        // The count is taken before finish(), which ends the result and leaves no row to read.
        const bool found = test->value(0).toLongLong() > 0;
        test->finish();
        if (!found)
            return Change::NoSuchTest;
        // A code already in use makes this insert no row instead of raising an error, which on
        // PostgreSQL would spoil the rest of the transaction. The affected row count below tells
        // the two outcomes apart.
        QSqlQuery* insert = statement(
            uR"(INSERT INTO sittings (code, table_name, classes, minutes, attempts, opened_at,
                                      closed_at)
                VALUES (?, ?, ?, ?, ?, ?, '') ON CONFLICT (code) DO NOTHING)"_s);
        if (!run(insert, {sitting.code, sitting.tableName, notNull(sitting.classes.join(u'\n')),
                          sitting.minutes, sitting.attempts, sitting.openedAt}))
            return Change::Failed;
        if (insert->numRowsAffected() == 0)
            return Change::Exists;
        // The code finds exactly the row just added, since ON CONFLICT (code) needs a unique index
        // on that column.
        QSqlQuery* id = statement(u"SELECT id FROM sittings WHERE code = ?"_s);
        if (!run(id, {sitting.code}) || !id->next())
            return Change::Failed;
        sitting.id = id->value(0).toLongLong();
        id->finish();
        return appendHistory(by, u"open sitting"_s, sitting.tableName, {}, sittingJson(sitting))
                   ? Change::Done
                   : Change::Failed;
    });
}

// Closes the open sittings that match either the test's table name or the code, so one call may
// close several of a test's sittings and still leaves one history entry. NoSuchTest means that no
// open sitting matched, which includes one closed before.
Storage::Change Storage::closeSittings(const QString& tableName, const QString& code,
                                       const Actor& by) {
    return inTransaction([&] {
        // The closed_at = '' condition keeps the time of the first closing: a second call does not
        // overwrite it.
        QSqlQuery* close = statement(uR"(UPDATE sittings SET closed_at = ?
                WHERE closed_at = '' AND (table_name = ? OR code = ?))"_s);
        if (!run(close, {nowText(), notNull(tableName), notNull(code)}))
            return Change::Failed;
        if (close->numRowsAffected() == 0)
            return Change::NoSuchTest;
        return appendHistory(by, u"close sitting"_s, tableName, code.toUtf8(), {}) ? Change::Done
                                                                                   : Change::Failed;
    });
}

// The shared reader behind the sitting queries. The condition becomes part of the SQL text, so it
// must be SQL written in the code, with outside values passed through the placeholders. No value
// means the read failed; an empty list means that nothing matched.
std::optional<QList<Sitting>> Storage::readSittings(const QString& where,
                                                    const QVariantList& values) {
    std::optional<QList<Sitting>> found;
    withRetries([&] {
        QSqlQuery* query =
            statement(u"SELECT %1 FROM sittings WHERE %2 ORDER BY id"_s.arg(sittingColumns, where));
        if (!run(query, values))
            return false;
        // Set only once the query has run, so that a failure leaves no value; it also starts an
        // empty list, so rows of an earlier pass cannot be doubled.
        found.emplace();
        while (query->next())
            found->append(sittingFrom(*query));
        query->finish();
        return true;
    });
    return found;
}

std::optional<QList<Sitting>> Storage::sittings() {
    // readSittings puts its condition after WHERE, so reading without a filter still needs one
    // that holds for each row.
    return readSittings(u"1 = 1"_s, {});
}

// Has three outcomes: no value when the read failed, a default Sitting when no open sitting has
// the code, and otherwise the sitting. Callers must tell the first two apart.
std::optional<Sitting> Storage::openSitting(const QString& code) {
    const std::optional<QList<Sitting>> found =
        readSittings(u"code = ? AND closed_at = ''"_s, {code});
    if (!found)
        return std::nullopt;
    return found->isEmpty() ? Sitting{} : found->constFirst();
}

// Unlike openSitting, this finds a closed sitting too, with the same three outcomes.
std::optional<Sitting> Storage::sitting(const QString& code) {
    const std::optional<QList<Sitting>> found = readSittings(u"code = ?"_s, {code});
    if (!found)
        return std::nullopt;
    return found->isEmpty() ? Sitting{} : found->constFirst();
}

// Reads the test's own row, then its questions in the order of their ids. The question ids are
// kept because saved answers are stored under them.
std::optional<SittingTest> Storage::sittingTest(const QString& tableName) {
    std::optional<SittingTest> found;
    withRetries([&] {
        found.emplace();
        QSqlQuery* test = statement(
            uR"(SELECT test_name, table_name, author, score5, score4, score3, score2, class_number
                FROM tests WHERE table_name = ?)"_s);
        if (!run(test, {tableName}))
            return false;
        if (test->next()) {
            // Set only when a row came back, so a table name without a test leaves the flag as it
            // was made.
            found->found = true;
            TestRecord& t = found->test;
            // The pointers stand in the order of the SELECT list; swapping two on one side alone
            // would put, say, a score into the author without any error.
            QString* fields[] = {&t.testName, &t.tableName, &t.author, &t.score5,
                                 &t.score4,   &t.score3,    &t.score2, &t.classNumber};
            for (int i = 0; i < 8; ++i)
                *fields[i] = test->value(i).toString();
        }
        test->finish();
        QSqlQuery* questions =
            statement(uR"(SELECT q.id, q.type, q.question, q.score, q.answers, q.correct_answer,
                       q.comparable, q.comparable_to
                FROM questions q JOIN tests t ON t.id = q.test_id
                WHERE t.table_name = ? ORDER BY q.id)"_s);
        if (!run(questions, {tableName}))
            return false;
        while (questions->next()) {
            NumberedQuestion n;
            n.id = questions->value(0).toLongLong();
            QuestionRecord& q = n.record;
            QString* fields[] = {&q.type,          &q.question,   &q.score,       &q.answers,
                                 &q.correctAnswer, &q.comparable, &q.comparableTo};
            // Column 0 is the id taken above, so field i comes from column i + 1: type from 1,
            // comparable_to from 7.
            for (int i = 0; i < 7; ++i)
                *fields[i] = questions->value(i + 1).toString();
            found->questions.append(std::move(n));
        }
        questions->finish();
        return true;
    });
    return found;
}

// Works as readSittings does, for attempts: no value on failure, an empty list when nothing
// matches, oldest id first.
std::optional<QList<Attempt>> Storage::readAttempts(const QString& where,
                                                    const QVariantList& values) {
    std::optional<QList<Attempt>> found;
    withRetries([&] {
        QSqlQuery* query =
            statement(u"SELECT %1 FROM attempts WHERE %2 ORDER BY id"_s.arg(attemptColumns, where));
        if (!run(query, values))
            return false;
        found.emplace();
        while (query->next())
            found->append(attemptFrom(*query));
        query->finish();
        return true;
    });
    return found;
}

// Gives the pupil the attempt already open in this sitting, or adds a new one while the limit
// allows. The caller fills in the token, pupil, class, seed and times beforehand; if an open
// attempt exists, they are replaced by the stored ones.
Storage::Change Storage::startAttempt(const Sitting& sitting, Attempt* attempt) {
    return inTransaction([&] {
        // Two instances may begin one pupil at once (a start sent twice, two browsers), and under
        // READ COMMITTED each would find no attempt and add its own. A lock of the pupil's, held
        // to the transaction's end, makes the second wait and find the first one's attempt; on
        // SQLite, BEGIN IMMEDIATE lets one writer in already. Two keys: this server's own number
        // (as the migrations' lock, in the space of single keys that this does not share) and a
        // hash of the pupil, where a collision only makes two pupils wait for each other.
        if (m_engine == Engine::PostgreSQL &&
            !run(u"SELECT pg_advisory_xact_lock(20590351, hashtext(?))"_s,
                 {u"%1\n%2\n%3"_s.arg(sitting.id).arg(attempt->pupil, attempt->classNumber)}))
            return Change::Failed;
        QSqlQuery* mine = statement(
            u"SELECT %1 FROM attempts WHERE sitting_id = ? AND pupil = ? AND class_number = ?"_s
                .arg(attemptColumns));
        if (!run(mine, {sitting.id, attempt->pupil, attempt->classNumber}))
            return Change::Failed;
        // Only finished attempts count against the limit. An open one is resumed before the limit
        // is looked at, so it can be continued whatever the count.
        int finished = 0;
        std::optional<Attempt> open;
        while (mine->next()) {
            Attempt found = attemptFrom(*mine);
            if (!found.finishedAt.isEmpty())
                ++finished;
            else if (!open)
                open = std::move(found);
        }
        mine->finish();
        if (open) {
            *attempt = *open;
            return Change::Done;
        }
        // A limit of 0 means none. With a limit of 2, one finished attempt lets a second start,
        // and two give Exists.
        if (sitting.attempts > 0 && finished >= sitting.attempts)
            return Change::Exists;
        attempt->sittingId = sitting.id;
        QSqlQuery* insert = statement(
            uR"(INSERT INTO attempts (sitting_id, token, pupil, class_number, seed, started_at,
                                      deadline, finished_at, score, total, grade)
                VALUES (?, ?, ?, ?, ?, ?, ?, '', '', '', ''))"_s);
        if (!run(insert, {sitting.id, attempt->token, attempt->pupil, attempt->classNumber,
                          attempt->seed, attempt->startedAt, notNull(attempt->deadline)}))
            return Change::Failed;
        // The token identifies the new row, where pupil and class could match several attempts.
        QSqlQuery* id = statement(u"SELECT id FROM attempts WHERE token = ?"_s);
        if (!run(id, {attempt->token}) || !id->next())
            return Change::Failed;
        attempt->id = id->value(0).toLongLong();
        id->finish();
        return Change::Done;
    });
}

// A default Attempt stands for an unknown token, no value for a failed read.
std::optional<Attempt> Storage::attempt(const QString& token) {
    const std::optional<QList<Attempt>> found = readAttempts(u"token = ?"_s, {token});
    if (!found)
        return std::nullopt;
    return found->isEmpty() ? Attempt{} : found->constFirst();
}

std::optional<QList<Attempt>> Storage::attempts(qint64 sittingId) {
    return readAttempts(u"sitting_id = ?"_s, {sittingId});
}

std::optional<QList<Attempt>> Storage::testAttempts(const QString& tableName) {
    return readAttempts(ofTest, {tableName});
}

// Attempts without a deadline store '', which sorts before any time and would count as expired
// without the middle condition. The comparison is of texts, so now must have the format and zone
// of the stored deadlines.
std::optional<QList<Attempt>> Storage::expiredAttempts(const QString& now) {
    return readAttempts(u"finished_at = '' AND deadline <> '' AND deadline <= ?"_s, {now});
}

std::optional<SavedAnswers> Storage::savedAnswers(qint64 attemptId) {
    std::optional<SavedAnswers> found;
    withRetries([&] {
        QSqlQuery* query =
            statement(u"SELECT question_id, answer FROM attempt_answers WHERE attempt_id = ?"_s);
        if (!run(query, {attemptId}))
            return false;
        found.emplace();
        while (query->next())
            found->insert(query->value(0).toLongLong(), query->value(1).toString());
        query->finish();
        return true;
    });
    return found;
}

// Groups answers by attempt, then by question. The condition applies to attempts, not to the
// answers. An attempt with nothing saved gets no entry, so callers must allow for a missing key.
std::optional<QHash<qint64, SavedAnswers>> Storage::readAnswers(const QString& where,
                                                                const QVariantList& values) {
    std::optional<QHash<qint64, SavedAnswers>> found;
    withRetries([&] {
        QSqlQuery* query =
            statement(u"SELECT attempt_id, question_id, answer FROM attempt_answers "
                      u"WHERE attempt_id IN (SELECT id FROM attempts WHERE %1)"_s.arg(where));
        if (!run(query, values))
            return false;
        found.emplace();
        while (query->next())
            (*found)[query->value(0).toLongLong()].insert(query->value(1).toLongLong(),
                                                          query->value(2).toString());
        query->finish();
        return true;
    });
    return found;
}

std::optional<QHash<qint64, SavedAnswers>> Storage::sittingAnswers(qint64 sittingId) {
    return readAnswers(u"sitting_id = ?"_s, {sittingId});
}

std::optional<QHash<qint64, SavedAnswers>> Storage::testAnswers(const QString& tableName) {
    return readAnswers(ofTest, {tableName});
}

// Adds or replaces the given answers and leaves those to other questions alone. Exists means that
// the attempt is finished or unknown, and nothing is written.
Storage::Change Storage::saveAnswers(qint64 attemptId, const SavedAnswers& answers) {
    return inTransaction([&] {
        // Taking the attempt's row first orders a save against its finishing on PostgreSQL too.
        QSqlQuery* open = statement(
            u"UPDATE attempts SET finished_at = finished_at WHERE id = ? AND finished_at = ''"_s);
        if (!run(open, {attemptId}))
            return Change::Failed;
        if (open->numRowsAffected() == 0)
            return Change::Exists;
        QSqlQuery* save = statement(
            uR"(INSERT INTO attempt_answers (attempt_id, question_id, answer) VALUES (?, ?, ?)
                ON CONFLICT (attempt_id, question_id) DO UPDATE SET answer = excluded.answer)"_s);
        for (auto it = answers.cbegin(); it != answers.cend(); ++it) {
            if (!run(save, {attemptId, it.key(), it.value()}))
                return Change::Failed;
        }
        return Change::Done;
    });
}

// Marks the attempt finished and adds its grade in one transaction.
Storage::Change Storage::finishAttempt(const Attempt& finished, const GradeRow& row) {
    return inTransaction([&] {
        QSqlQuery* mark =
            statement(uR"(UPDATE attempts SET finished_at = ?, score = ?, total = ?, grade = ?
                WHERE id = ? AND finished_at = '')"_s);
        if (!run(mark, {finished.finishedAt, finished.score, finished.total, finished.grade,
                        finished.id}))
            return Change::Failed;
        // Of two calls for one attempt, the later finds finished_at set and stops here, before a
        // second grade row is added.
        if (mark->numRowsAffected() == 0)
            return Change::Exists;
        return run(u"INSERT INTO grades (user_name, class_number, test_name, grade) "
                   u"VALUES (?, ?, ?, ?)"_s,
                   {row.user, row.classNumber, row.testName, row.grade}) &&
                       bumpRevision(u"grades"_s)
                   ? Change::Done
                   : Change::Failed;
    });
}
