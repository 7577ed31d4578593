/*
 * Builds the JSON a pupil's page is drawn from, checks an answer the page sends against its
 * question, and hands saved answers over for scoring. checkedAnswer() makes an object with one
 * key, typed, chosen or matched; pupilViewJson() gives it back to the page and scoreAnswers()
 * reads it, so the three must agree on these keys. What is offered and what is accepted come from
 * the same helpers, and nothing is kept between calls.
 */
#include "pupil_view.h"

#include "data.h"
#include "pupil_check.h"
#include "question_types.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <random>

using namespace Qt::StringLiterals;

namespace {

// Counted in UTF-16 units, as QString::size() counts: 2000 are taken, 2001 refused, and an emoji
// uses up at least two.
constexpr qsizetype maxTypedLength = 2000;

QStringList used(const QString& listText) {
    QStringList items = splitListText(listText);
    items.removeAll(QString());
    return items;
}

// A type questionTypeOf() does not know is shown and checked as a free answer, so such a question
// still takes typed text.
QuestionKind kindOf(const QuestionRecord& question) {
    const QuestionType* type = questionTypeOf(question.type);
    return type ? type->kind : QuestionKind::FreeAnswer;
}

// A matching's right column: its own list, or the key's items when the teacher left it empty.
QStringList rightColumn(const QuestionRecord& question) {
    const QStringList right = used(question.comparableTo);
    return right.isEmpty() ? used(question.correctAnswer) : right;
}

// The same order for the same attempt and question, after a reload or on another browser.
QStringList shuffled(QStringList items, qint64 seed, qint64 questionId) {
    // The multiplication wraps in unsigned arithmetic and gives each question of an attempt its
    // own seed, so equal lists need not share an order. std::shuffle differs between standard
    // libraries, so changing the library may change the orders.
    std::mt19937_64 random(quint64(seed) ^ (quint64(questionId) * 0x9E3779B97F4A7C15ULL));
    std::shuffle(items.begin(), items.end(), random);
    return items;
}

// The key's items are not marked as such: a choice tells only whether several are right, and a
// matching without a right list shows them shuffled.
QJsonObject questionJson(const NumberedQuestion& numbered, qint64 seed) {
    const QuestionRecord& q = numbered.record;
    QJsonObject shown{{u"id"_s, numbered.id}, {u"text"_s, q.question}, {u"score"_s, q.score}};
    switch (kindOf(q)) {
    case QuestionKind::FreeAnswer:
        shown.insert(u"type"_s, u"wr"_s);
        break;
    case QuestionKind::Choice:
        shown.insert(u"type"_s, u"ch"_s);
        shown.insert(u"options"_s,
                     QJsonArray::fromStringList(shuffled(used(q.answers), seed, numbered.id)));
        // Radio buttons or check boxes: the page must know one from several.
        shown.insert(u"multiple"_s, used(q.correctAnswer).size() > 1);
        break;
    case QuestionKind::Matching:
        shown.insert(u"type"_s, u"co"_s);
        // Left items keep their order and empty entries, since matched answers belong to them by
        // position.
        shown.insert(u"left"_s, QJsonArray::fromStringList(splitListText(q.comparable)));
        shown.insert(u"right"_s,
                     QJsonArray::fromStringList(shuffled(rightColumn(q), seed, numbered.id)));
        break;
    }
    return shown;
}

// All or nothing: one item that is no string or is not allowed refuses the whole array. An empty
// array is accepted, so a pupil can clear a choice.
std::optional<QStringList> stringsWithin(const QJsonValue& value, const QStringList& allowed,
                                         bool emptyAllowed) {
    if (!value.isArray())
        return std::nullopt;
    QStringList strings;
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isString())
            return std::nullopt;
        const QString text = item.toString();
        if (!(emptyAllowed && text.isEmpty()) && !allowed.contains(text))
            return std::nullopt;
        strings.append(text);
    }
    return strings;
}

PupilAnswer pupilAnswer(const QString& stored) {
    const QJsonObject object = QJsonDocument::fromJson(stored.toUtf8()).object();
    const auto strings = [&](const QString& key) {
        QStringList list;
        for (const QJsonValue& item : object.value(key).toArray())
            list.append(item.toString());
        return list;
    };
    return {object.value(u"typed"_s).toString(), strings(u"chosen"_s), strings(u"matched"_s)};
}

Test testOf(const TestRecord& t) {
    return {t.testName, t.tableName, t.score5,      t.score4,
            t.score3,   t.score2,    t.classNumber, t.author};
}

// Splits without used(), so empty items stay and later ones keep their positions.
Question questionOf(const QuestionRecord& q) {
    return {q.type,
            q.question,
            q.score,
            splitListText(q.answers),
            splitListText(q.correctAnswer),
            splitListText(q.comparable),
            splitListText(q.comparableTo)};
}

} // namespace

QByteArray pupilViewJson(const SittingTest& test, const Attempt& attempt,
                         const SavedAnswers& answers, std::optional<qint64> secondsLeft) {
    QJsonArray questions;
    for (const NumberedQuestion& question : test.questions)
        questions.append(questionJson(question, attempt.seed));
    QJsonObject saved;
    // JSON keys are text, so question 7 is saved under "7"; the stored text is parsed to nest as
    // an object instead of a quoted string.
    for (auto it = answers.cbegin(); it != answers.cend(); ++it)
        saved.insert(QString::number(it.key()),
                     QJsonDocument::fromJson(it.value().toUtf8()).object());
    QJsonObject view{{u"token"_s, attempt.token},
                     {u"testName"_s, test.test.testName},
                     {u"pupil"_s, attempt.pupil},
                     {u"class"_s, attempt.classNumber},
                     {u"questions"_s, questions},
                     {u"answers"_s, saved},
                     {u"secondsLeft"_s, secondsLeft ? QJsonValue(*secondsLeft) : QJsonValue()},
                     {u"finished"_s, !attempt.finishedAt.isEmpty()}};
    if (!attempt.finishedAt.isEmpty())
        view.insert(u"result"_s, QJsonObject{{u"grade"_s, attempt.grade},
                                             {u"score"_s, attempt.score},
                                             {u"total"_s, attempt.total}});
    return QJsonDocument(view).toJson(QJsonDocument::Compact);
}

// The answer is rebuilt from the one key its kind uses, so anything else the page sent is not
// stored.
std::optional<QString> checkedAnswer(const QuestionRecord& question, const QJsonValue& answer) {
    if (!answer.isObject())
        return std::nullopt;
    const QJsonObject given = answer.toObject();
    QJsonObject kept;
    switch (kindOf(question)) {
    case QuestionKind::FreeAnswer: {
        const QJsonValue typed = given.value(u"typed"_s);
        if (!typed.isString() || typed.toString().size() > maxTypedLength)
            return std::nullopt;
        kept.insert(u"typed"_s, typed);
        break;
    }
    case QuestionKind::Choice: {
        const auto chosen = stringsWithin(given.value(u"chosen"_s), used(question.answers), false);
        if (!chosen)
            return std::nullopt;
        kept.insert(u"chosen"_s, QJsonArray::fromStringList(*chosen));
        break;
    }
    case QuestionKind::Matching: {
        const auto matched = stringsWithin(given.value(u"matched"_s), rightColumn(question), true);
        // With three left items, ["b","","a"] passes if the right column has both letters, while
        // two entries are refused: each place answers one left item, and "" holds the place of an
        // unmatched one.
        if (!matched || matched->size() != splitListText(question.comparable).size())
            return std::nullopt;
        kept.insert(u"matched"_s, QJsonArray::fromStringList(*matched));
        break;
    }
    }
    return QString::fromUtf8(QJsonDocument(kept).toJson(QJsonDocument::Compact));
}

// Both lists grow together, so an index means the same question in each; an unanswered one holds
// nullopt to keep its place. Saved answers whose id is not in the test are left out.
PupilResult scoreAnswers(const SittingTest& test, const SavedAnswers& answers) {
    QList<Question> questions;
    QList<std::optional<PupilAnswer>> given;
    for (const NumberedQuestion& numbered : test.questions) {
        questions.append(questionOf(numbered.record));
        const auto found = answers.constFind(numbered.id);
        given.append(found == answers.cend() ? std::nullopt
                                             : std::optional(pupilAnswer(found.value())));
    }
    return pupilResult(testOf(test.test), questions, given);
}

// Ten significant digits hide binary rounding: 0.1 + 0.2 gives "0.3", and 3 gives "3".
QString scoreText(double score) {
    return QString::number(score, 'g', 10);
}

QString gradeText(const PupilResult& result) {
    return result.grade ? QString::number(*result.grade) : QString();
}
