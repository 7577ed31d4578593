#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class QJsonValue;

// One test as the server lists it. Field order follows the test list answer.
struct Test {
    QString testName;
    QString tableName;
    QString score5;
    QString score4;
    QString score3;
    QString score2;
    QString classNumber;
    QString author;

    bool operator==(const Test&) const = default;
};

// One question of a test; the four lists arrive as texts joined by ", ".
struct Question {
    QString type;
    QString question;
    QString score;
    QStringList answers;
    QStringList correctAnswer;
    QStringList comparable;
    QStringList comparableTo;

    bool operator==(const Question&) const = default;
};

// The seven texts of a new question as the add-question form hands them over:
// the list fields stay single texts, never split or joined on the way out.
struct NewQuestion {
    QString answers;
    QString comparable;
    QString comparableTo;
    QString correctAnswer;
    QString question;
    QString score;
    QString type;

    bool operator==(const NewQuestion&) const = default;
};

// One grade row as the grades screen shows it: a missing or null value reads "0".
struct GradeRowTexts {
    QString user;
    QString classText;
    QString testName;
    QString grade;

    bool operator==(const GradeRowTexts&) const = default;
};

// Pieces of a list text between its ", " separators; nothing is trimmed or dropped.
QStringList splitListText(const QString& text);

// Records from one element of an answer array; throw RecordError when the
// element is not an object or a key is missing or not a string.
Test testFromJson(const QJsonValue& element);
Question questionFromJson(const QJsonValue& element);

// The texts of one element of the grades array, or none when the element is
// not an object or holds something other than text under one of the four keys.
std::optional<GradeRowTexts> gradeRowTexts(const QJsonValue& element);
