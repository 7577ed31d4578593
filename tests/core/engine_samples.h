/*
 * Supplies one fixed test and numbered questions, and the same records in the other forms the
 * tests need. The sample functions make the values, testObject and questionObject turn them into
 * JSON, and received turns a question to be sent into the Question type with its lists split. The
 * results depend on the arguments alone, so two processes that ask for the same sample get equal
 * records.
 */
#pragma once

// The records the sequence engine's tests work with, shared by the test and the child process
// it kills half-way.
#include "data.h"

#include <QJsonObject>

using namespace Qt::StringLiterals;

// Only the table name varies, and the title carries it: "t_a" gives "Дроби t_a".
inline Test sampleTest(const QString& tableName) {
    return Test{.testName = u"Дроби "_s + tableName,
                .tableName = tableName,
                .score5 = u"9"_s,
                .score4 = u"7"_s,
                .score3 = u"5"_s,
                .score2 = u"3"_s,
                .classNumber = u"5А"_s,
                .author = u"Ёлкина"_s};
}

// Some keys differ from the field names: score5 goes under "score_for_5" and classNumber under
// "class".
inline QJsonObject testObject(const Test& test) {
    return {{u"testName"_s, test.testName},   {u"tableName"_s, test.tableName},
            {u"score_for_5"_s, test.score5},  {u"score_for_4"_s, test.score4},
            {u"score_for_3"_s, test.score3},  {u"score_for_2"_s, test.score2},
            {u"class"_s, test.classNumber},   {u"author"_s, test.author}};
}

// The number serves as both text and score: 3 gives "Вопрос 3?" worth "3".
inline NewQuestion sampleQuestion(int n) {
    return NewQuestion{.answers = u"Рим, Милан"_s,
                       .comparable = u""_s,
                       .comparableTo = u""_s,
                       .correctAnswer = u"Рим"_s,
                       .question = u"Вопрос %1?"_s.arg(n),
                       .score = QString::number(n),
                       .type = u"ch"_s};
}

// The lists stay single strings here, not JSON arrays.
inline QJsonObject questionObject(const NewQuestion& q) {
    return {{u"type"_s, q.type},
            {u"question"_s, q.question},
            {u"score"_s, q.score},
            {u"answers"_s, q.answers},
            {u"correctAnswer"_s, q.correctAnswer},
            {u"comparable"_s, q.comparable},
            {u"comparableTo"_s, q.comparableTo}};
}

inline Question received(const NewQuestion& q) {
    return Question{.type = q.type,
                    .question = q.question,
                    .score = q.score,
                    .answers = splitListText(q.answers),
                    .correctAnswer = splitListText(q.correctAnswer),
                    .comparable = splitListText(q.comparable),
                    .comparableTo = splitListText(q.comparableTo)};
}

// Questions 1 to n, as one import sends them.
inline QList<NewQuestion> sampleQuestions(int n) {
    QList<NewQuestion> questions;
    // Counts from 1, so no question scores "0"; an n of zero or less gives an empty list.
    for (int i = 1; i <= n; ++i)
        questions.append(sampleQuestion(i));
    return questions;
}
