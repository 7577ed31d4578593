#include "storage.h"

#include <QAtomicInt>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

using namespace Qt::StringLiterals;

namespace {

// Index N holds the statements that bring the schema from version N to N + 1.
const QList<QStringList>& migrations() {
    static const QList<QStringList> steps = {
        {
            uR"(CREATE TABLE tests (
                id INTEGER PRIMARY KEY,
                table_name TEXT NOT NULL UNIQUE,
                test_name TEXT NOT NULL, author TEXT NOT NULL,
                score5 TEXT NOT NULL, score4 TEXT NOT NULL, score3 TEXT NOT NULL,
                score2 TEXT NOT NULL, class_number TEXT NOT NULL))"_s,
            uR"(CREATE TABLE questions (
                id INTEGER PRIMARY KEY,
                test_id INTEGER NOT NULL REFERENCES tests(id) ON DELETE CASCADE,
                type TEXT NOT NULL, question TEXT NOT NULL, score TEXT NOT NULL,
                answers TEXT NOT NULL, correct_answer TEXT NOT NULL,
                comparable TEXT NOT NULL, comparable_to TEXT NOT NULL))"_s,
            uR"(CREATE INDEX questions_by_test ON questions(test_id, id))"_s,
            uR"(CREATE TABLE grades (
                id INTEGER PRIMARY KEY,
                user_name TEXT NOT NULL, class_number TEXT NOT NULL,
                test_name TEXT NOT NULL, grade TEXT NOT NULL))"_s,
        },
    };
    return steps;
}

QString describe(const QSqlError& error) {
    return error.text().isEmpty() ? u"unknown database error"_s : error.text();
}

} // namespace

Storage::Storage(QString connectionName)
    : m_connectionName(std::move(connectionName)) {}

Storage::~Storage() {
    database().close();
    QSqlDatabase::removeDatabase(m_connectionName);
}

std::unique_ptr<Storage> Storage::open(const QString& path, QString* error) {
    static QAtomicInt counter;
    std::unique_ptr<Storage> storage(
        new Storage(u"zachet-storage-%1"_s.arg(counter.fetchAndAddRelaxed(1))));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, storage->m_connectionName);
        db.setDatabaseName(path);
        db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=5000"_s);
        if (!db.open()) {
            *error = describe(db.lastError());
            return nullptr;
        }
        // SQLite opens any file lazily, so the first statement is what finds a file that is no
        // database. FULL makes each answered change survive a power cut too, not only a crash of
        // the process.
        for (const QString& pragma :
             {u"PRAGMA journal_mode = WAL"_s, u"PRAGMA synchronous = FULL"_s,
              u"PRAGMA foreign_keys = ON"_s}) {
            QSqlQuery query(db);
            if (!query.exec(pragma)) {
                *error = describe(query.lastError());
                return nullptr;
            }
        }
    }
    if (!storage->migrate()) {
        *error = storage->m_lastError;
        return nullptr;
    }
    return storage;
}

QSqlDatabase Storage::database() const {
    return QSqlDatabase::database(m_connectionName, false);
}

bool Storage::migrate() {
    QSqlQuery versionQuery(database());
    if (!versionQuery.exec(u"PRAGMA user_version"_s) || !versionQuery.next()) {
        m_lastError = describe(versionQuery.lastError());
        return false;
    }
    const int version = versionQuery.value(0).toInt();
    versionQuery.finish();
    if (version > migrations().size()) {
        m_lastError =
            u"database schema version %1 is newer than this server knows (%2)"_s.arg(version).arg(
                migrations().size());
        return false;
    }
    for (int step = version; step < migrations().size(); ++step) {
        const Change result = inTransaction([&] {
            QSqlQuery query(database());
            for (const QString& statement : migrations().at(step)) {
                if (!query.exec(statement))
                    return failed(query);
            }
            // user_version lives in the file header, so it commits or rolls back with the step.
            return query.exec(u"PRAGMA user_version = %1"_s.arg(step + 1)) ? Change::Done
                                                                           : failed(query);
        });
        if (result != Change::Done)
            return false;
    }
    return true;
}

Storage::Change Storage::inTransaction(const std::function<Change()>& work) {
    QSqlQuery control(database());
    // IMMEDIATE takes the write lock up front, so a concurrent writer makes this wait, not fail
    // halfway.
    if (!control.exec(u"BEGIN IMMEDIATE"_s))
        return failed(control);
    const Change result = work();
    if (result == Change::Done) {
        if (control.exec(u"COMMIT"_s)) {
            ++m_revision;
            return Change::Done;
        }
        failed(control);
    }
    control.exec(u"ROLLBACK"_s);
    return result == Change::Done ? Change::Failed : result;
}

Storage::Change Storage::failed(const QSqlQuery& query) {
    m_lastError = describe(query.lastError());
    return Change::Failed;
}

namespace {

bool run(QSqlQuery& query, const QString& sql, const QVariantList& values) {
    if (!query.prepare(sql))
        return false;
    for (const QVariant& value : values)
        query.addBindValue(value);
    return query.exec();
}

// Reads every row of a statement into records, one column a field.
template <typename Record, std::size_t N>
std::optional<QList<Record>> readAll(QSqlQuery& query, const QString& sql,
                                     const QVariantList& values,
                                     QString Record::*const (&columns)[N]) {
    query.setForwardOnly(true);
    if (!run(query, sql, values))
        return std::nullopt;
    QList<Record> records;
    while (query.next()) {
        Record record;
        for (std::size_t i = 0; i < N; ++i)
            record.*columns[i] = query.value(int(i)).toString();
        records.append(std::move(record));
    }
    if (query.lastError().isValid())
        return std::nullopt;
    return records;
}

QString TestRecord::*const testColumns[] = {
    &TestRecord::testName, &TestRecord::tableName, &TestRecord::author, &TestRecord::score5,
    &TestRecord::score4,   &TestRecord::score3,    &TestRecord::score2, &TestRecord::classNumber,
};
QString QuestionRecord::*const questionColumns[] = {
    &QuestionRecord::type,         &QuestionRecord::question,      &QuestionRecord::score,
    &QuestionRecord::answers,      &QuestionRecord::correctAnswer, &QuestionRecord::comparable,
    &QuestionRecord::comparableTo,
};
QString GradeRow::*const gradeColumns[] = {
    &GradeRow::user,
    &GradeRow::classNumber,
    &GradeRow::testName,
    &GradeRow::grade,
};

QVariantList questionValues(const QuestionRecord& q) {
    return {q.type, q.question, q.score, q.answers, q.correctAnswer, q.comparable, q.comparableTo};
}

} // namespace

std::optional<QList<TestRecord>> Storage::tests() {
    QSqlQuery query(database());
    auto rows = readAll(
        query,
        uR"(SELECT test_name, table_name, author, score5, score4, score3, score2, class_number
            FROM tests ORDER BY id)"_s,
        {}, testColumns);
    if (!rows)
        m_lastError = describe(query.lastError());
    return rows;
}

std::optional<QList<QuestionRecord>> Storage::questions(const QString& tableName) {
    QSqlQuery query(database());
    auto rows = readAll(query, uR"(SELECT q.type, q.question, q.score, q.answers, q.correct_answer,
                    q.comparable, q.comparable_to FROM questions q JOIN tests t ON t.id = q.test_id
                    WHERE t.table_name = ? ORDER BY q.id)"_s,
                        {tableName}, questionColumns);
    if (!rows)
        m_lastError = describe(query.lastError());
    return rows;
}

std::optional<QList<GradeRow>> Storage::grades() {
    QSqlQuery query(database());
    auto rows = readAll(
        query, u"SELECT user_name, class_number, test_name, grade FROM grades ORDER BY id"_s, {},
        gradeColumns);
    if (!rows)
        m_lastError = describe(query.lastError());
    return rows;
}

std::optional<bool> Storage::isEmpty() {
    QSqlQuery query(database());
    if (!query.exec(u"SELECT (SELECT count(*) FROM tests) + (SELECT count(*) FROM grades)"_s) ||
        !query.next()) {
        m_lastError = describe(query.lastError());
        return std::nullopt;
    }
    return query.value(0).toLongLong() == 0;
}

Storage::Change Storage::addTest(const TestRecord& test) {
    return inTransaction([&] {
        QSqlQuery query(database());
        if (!run(query, u"SELECT 1 FROM tests WHERE table_name = ?"_s, {test.tableName}))
            return failed(query);
        if (query.next())
            return Change::Exists;
        return run(query,
                   uR"(INSERT INTO tests (test_name, table_name, author, score5, score4, score3,
                       score2, class_number) VALUES (?, ?, ?, ?, ?, ?, ?, ?))"_s,
                   {test.testName, test.tableName, test.author, test.score5, test.score4,
                    test.score3, test.score2, test.classNumber})
                   ? Change::Done
                   : failed(query);
    });
}

Storage::Change Storage::removeTest(const QString& tableName) {
    return inTransaction([&] {
        QSqlQuery query(database());
        return run(query, u"DELETE FROM tests WHERE table_name = ?"_s, {tableName}) ? Change::Done
                                                                                    : failed(query);
    });
}

Storage::Change Storage::addQuestion(const QString& tableName, const QuestionRecord& question) {
    return inTransaction([&] {
        QSqlQuery query(database());
        if (!run(query, u"SELECT id FROM tests WHERE table_name = ?"_s, {tableName}))
            return failed(query);
        if (!query.next())
            return Change::NoSuchTest;
        QVariantList values{query.value(0)};
        values.append(questionValues(question));
        query.finish();
        return run(query, uR"(INSERT INTO questions (test_id, type, question, score, answers,
                       correct_answer, comparable, comparable_to) VALUES (?, ?, ?, ?, ?, ?, ?, ?))"_s,
                   values)
                   ? Change::Done
                   : failed(query);
    });
}

Storage::Change Storage::removeQuestion(const QString& tableName, const QString& questionText) {
    return inTransaction([&] {
        QSqlQuery query(database());
        return run(query, uR"(DELETE FROM questions WHERE question = ?
                       AND test_id IN (SELECT id FROM tests WHERE table_name = ?))"_s,
                   {questionText, tableName})
                   ? Change::Done
                   : failed(query);
    });
}

Storage::Change Storage::appendGrades(const QList<GradeRow>& rows) {
    return inTransaction([&] {
        QSqlQuery query(database());
        if (!query.prepare(
                u"INSERT INTO grades (user_name, class_number, test_name, grade) VALUES (?, ?, ?, ?)"_s))
            return failed(query);
        for (const GradeRow& row : rows) {
            for (QString GradeRow::*column : gradeColumns)
                query.addBindValue(row.*column);
            if (!query.exec())
                return failed(query);
        }
        return Change::Done;
    });
}
