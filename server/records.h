#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

struct Form;

// One test with the eight texts the client sends and reads.
struct TestRecord {
    QString testName;
    QString tableName;
    QString author;
    QString score5;
    QString score4;
    QString score3;
    QString score2;
    QString classNumber;
};

// One question; its list fields stay the one text each that the client sent.
struct QuestionRecord {
    QString type;
    QString question;
    QString score;
    QString answers;
    QString correctAnswer;
    QString comparable;
    QString comparableTo;
};

struct GradeRow {
    QString user;
    QString classNumber;
    QString testName;
    QString grade;
};

// Each returns nothing and names the first missing field in *missing.
std::optional<TestRecord> testFromForm(const Form& form, QString* missing);
std::optional<QuestionRecord> questionFromForm(const Form& form, QString* missing);
std::optional<QString> requiredField(const Form& form, QStringView name, QString* missing);

// JSON arrays of objects whose values are all strings, under the keys the client reads.
QByteArray testsToJson(const QList<TestRecord>& tests);
QByteArray questionsToJson(const QList<QuestionRecord>& questions);
QByteArray gradesToJson(const QList<GradeRow>& grades);

// A test with its questions in their order, as the history keeps it:
// {"test":{…},"questions":[…]}, under the answers' keys. Reading it back returns false for
// anything else.
QByteArray testWithQuestionsToJson(const TestRecord& test, const QList<QuestionRecord>& questions);
bool testWithQuestionsFromJson(const QByteArray& json, TestRecord* test,
                               QList<QuestionRecord>* questions);
