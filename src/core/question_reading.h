#pragma once

#include "data.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

class AppLogic;

// The questions (indices, in their order) in which every word occurs in the text or in an item
// of one of the four lists, by the grades filter's words (case and «ё» aside); a word is found
// within one text or item, never across two.
QList<qsizetype> matchingQuestions(const QList<Question>& questions, const QStringList& words);

// The questions of tests read for a search, kept in memory for as long as the program runs:
// one shelf per AppLogic (and so per server), refreshed whenever AppLogic announces the
// questions of its current test.
class QuestionShelf final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QuestionShelf)

public:
    static QuestionShelf& of(AppLogic& logic);

    const QList<Question>* find(const QString& tableName) const;
    void keep(const QString& tableName, QList<Question> questions);
    // The test's questions from the shelf, else read aside and kept; none when they could not
    // be read.
    QCoro::Task<std::optional<QList<Question>>> read(AppLogic& logic, QString tableName);

private:
    explicit QuestionShelf(AppLogic& logic);
    QHash<QString, QList<Question>> m_questions;
};

// The reading of the questions of many tests, at most `parallel` requests at a time, the
// shelf's copy used where there is one. Each test read is announced in the tests' order of
// starting; stop() lets the requests on their way finish into the shelf, and announces no more.
class QuestionRead final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QuestionRead)

public:
    static constexpr int parallel = 4;

    QuestionRead(AppLogic& logic, QList<Test> tests, QObject* parent = nullptr);
    ~QuestionRead() override;

    void start();
    void stop();
    bool running() const { return m_workers > 0 && !m_stopped; }
    qsizetype done() const { return m_done; }
    qsizetype total() const { return m_tests.size(); }
    // The questions of each test read so far, by its index; none for a test not read (yet).
    const std::optional<QList<Question>>& questions(qsizetype test) const {
        return m_read.at(test);
    }
    const QList<Test>& tests() const { return m_tests; }
    qsizetype failed() const { return m_failed; }

Q_SIGNALS:
    // The questions of this test have arrived (or could not be read: none).
    void testRead(qsizetype test);
    // No test is left to read, or the reading was stopped.
    void finished();

private:
    QCoro::Task<> worker();

    AppLogic* m_logic;
    QList<Test> m_tests;
    QList<std::optional<QList<Question>>> m_read;
    qsizetype m_next = 0;
    qsizetype m_done = 0;
    qsizetype m_failed = 0;
    int m_workers = 0;
    bool m_stopped = false;
};
