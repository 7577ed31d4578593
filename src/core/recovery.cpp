/*
 * Turns received tests and questions into the texts and form fields that post them again, and
 * picks names for copies. A question's lists become single texts in resent and lists again in
 * asReceived, so both must keep to the same separator. The forms and the key walk the tables of
 * record_fields.h, which therefore decide the order of the fields.
 */
#include "recovery.h"

#include "record_fields.h"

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

QList<NewQuestion> resentAll(const QList<Question>& questions) {
    QList<NewQuestion> texts;
    texts.reserve(questions.size());
    for (const Question& question : questions)
        texts.append(resent(question));
    return texts;
}

// The mark after each field keeps neighbours apart: without it the texts "ab", "c" and "a", "bc"
// would give the same key.
QString questionKey(const NewQuestion& question) {
    QString key;
    for (const auto& field : questionAnswerFields) {
        key += question.*field.member;
        key += QChar(0x1F); // a separator no text of a form holds
    }
    return key;
}

Question asReceived(const NewQuestion& question) {
    return Question{
        .type = question.type,
        .question = question.question,
        .score = question.score,
        .answers = splitListText(question.answers),
        .correctAnswer = splitListText(question.correctAnswer),
        .comparable = splitListText(question.comparable),
        .comparableTo = splitListText(question.comparableTo),
    };
}

FormFields testForm(const Test& test) {
    FormFields form;
    for (const auto& field : testFormFields)
        form.append({QString(field.key), test.*field.member});
    return form;
}

FormFields questionForm(const NewQuestion& question, const QString& tableName) {
    FormFields form;
    for (const auto& field : questionFormFields)
        form.append({QString(field.key), question.*field.member});
    // The table name is no member of NewQuestion, so the field table cannot supply it and it is
    // added last by hand.
    form.append({QString(wire::tableName), tableName});
    return form;
}

// Only the question text is compared, so a namesake with other answers or another score counts
// too. A row outside the list gives an empty result.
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
    // Ends because the set is finite: with TABLE_2 and TABLE_3 taken, n reaches 4 and TABLE_4 is
    // returned.
    for (qsizetype n = 2;; ++n) {
        QString candidate = source.tableName + u'_' + QString::number(n);
        if (!taken.contains(candidate))
            return candidate;
    }
}
