#include "recovery.h"

#include "wire_keys.h"

#include <QSet>

using namespace Qt::StringLiterals;

NewQuestion resent(const Question& question) {
    const QString separator = u", "_s;
    return NewQuestion{
        .answers = question.answers.join(separator),
        .comparable = question.comparable.join(separator),
        .comparableTo = question.comparableTo.join(separator),
        .correctAnswer = question.correctAnswer.join(separator),
        .question = question.question,
        .score = question.score,
        .type = question.type,
    };
}

FormFields testForm(const Test& test) {
    return {
        {wire::testName, test.testName}, {wire::tableName, test.tableName},
        {wire::author, test.author},     {wire::score2, test.score2},
        {wire::score3, test.score3},     {wire::score4, test.score4},
        {wire::score5, test.score5},     {wire::classNumber, test.classNumber},
    };
}

FormFields questionForm(const NewQuestion& question, const QString& tableName) {
    return {
        {wire::question, question.question},     {wire::type, question.type},
        {wire::answers, question.answers},       {wire::correctAnswer, question.correctAnswer},
        {wire::comparable, question.comparable}, {wire::comparableTo, question.comparableTo},
        {wire::score, question.score},           {wire::tableName, tableName},
    };
}

QList<Question> othersWithText(const QList<Question>& questions, qsizetype row) {
    QList<Question> others;
    if (row < 0 || row >= questions.size())
        return others;
    for (qsizetype i = 0; i < questions.size(); ++i) {
        if (i != row && questions.at(i).question == questions.at(row).question)
            others.append(questions.at(i));
    }
    return others;
}

QString copyTestName(const Test& source) {
    return source.testName + u" (копия)"_s;
}

QString freeCopyTableName(const Test& source, const QList<Test>& shown) {
    QSet<QString> taken;
    for (const Test& test : shown)
        taken.insert(test.tableName);
    for (qsizetype n = 2;; ++n) {
        QString candidate = source.tableName + u'_' + QString::number(n);
        if (!taken.contains(candidate))
            return candidate;
    }
}
