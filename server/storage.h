#pragma once

#include "records.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QSqlDatabase;
class QSqlQuery;

// The one SQLite file behind the server: tests, their questions and the grade rows.
// Every change runs in a transaction of its own; a failed statement changes nothing.
class Storage final {
    Q_DISABLE_COPY_MOVE(Storage)

public:
    enum class Change { Done, Exists, NoSuchTest, Failed };

    // Creates or migrates the schema; nothing and *error when the file cannot serve.
    static std::unique_ptr<Storage> open(const QString& path, QString* error);
    ~Storage();

    std::optional<QList<TestRecord>> tests();
    // An unknown tableName has no questions.
    std::optional<QList<QuestionRecord>> questions(const QString& tableName);
    std::optional<QList<GradeRow>> grades();
    std::optional<bool> isEmpty();

    Change addTest(const TestRecord& test);
    Change removeTest(const QString& tableName);
    Change addQuestion(const QString& tableName, const QuestionRecord& question);
    Change removeQuestion(const QString& tableName, const QString& questionText);
    Change appendGrades(const QList<GradeRow>& rows);

    // Counts the changes committed through this object, so that an answer built from the data can
    // be kept until the next one. Changes made by another process are not counted.
    quint64 revision() const { return m_revision; }

    // The reason of the last failure, for the log.
    QString lastError() const { return m_lastError; }

private:
    explicit Storage(QString connectionName);
    QSqlDatabase database() const;
    bool migrate();
    Change inTransaction(const std::function<Change()>& work);
    Change failed(const QSqlQuery& query);

    QString m_connectionName;
    QString m_lastError;
    quint64 m_revision = 0;
};
