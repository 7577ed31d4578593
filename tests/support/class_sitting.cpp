// A class sitting a test on zachet-server through the pupils' endpoints.
#include "class_sitting.h"

#include "server_client.h"
#include "sitting_rules.h"
#include "storage.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace {

// Puts a small test into the storage, opens a sitting of it and takes one pupil at a time through
// start, answers and finish over HTTP. The test and the sitting go straight to Storage, while
// sitTest needs a server on the given port that knows the code openTestSitting returned. Answers
// are ready JSON objects tied to questions by position alone, so the order in keyCheckClass has to
// follow the order of questions in addKeyCheckTest.
QJsonObject typed(const QString& text) {
    return {{u"typed"_s, text}};
}
QJsonObject chosen(const QStringList& options) {
    return {{u"chosen"_s, QJsonArray::fromStringList(options)}};
}
// Position counts here too: an empty string keeps the place of an item left without a pair.
QJsonObject matched(const QStringList& right) {
    return {{u"matched"_s, QJsonArray::fromStringList(right)}};
}

std::optional<QJsonObject> pupilPost(quint16 port, const QString& path, const QJsonObject& body) {
    const plainhttp::HttpAnswer answer = plainhttp::rawExchange(
        port, plainhttp::rawRequest("POST", u"/zachet/v1/pupil/"_s + path,
                                    QJsonDocument(body).toJson(QJsonDocument::Compact)));
    if (answer.status != 200) {
        qWarning("pupil %s: %d %s", qPrintable(path), answer.status, answer.body.constData());
        return std::nullopt;
    }
    // A body that is not a JSON object gives an empty object, so a value returned means status 200
    // and no more.
    return QJsonDocument::fromJson(answer.body).object();
}

} // namespace

// Stops at the first change the storage does not report as done; what was added before it stays.
bool addKeyCheckTest(Storage& storage) {
    const QString tableName = u"key_check"_s;
    if (storage.addTest({.testName = u"Проверка ключа"_s,
                         .tableName = tableName,
                         .author = u"Иванова"_s,
                         .score5 = u"4"_s,
                         .score4 = u"3"_s,
                         .score3 = u"2"_s,
                         .score2 = u"0"_s,
                         .classNumber = u"5А"_s}) != Storage::Change::Done)
        return false;
    const QList<QuestionRecord> questions = {
        {u"wr"_s, u"2 + 2"_s, u"1"_s, u""_s, u"4"_s, u""_s, u""_s},
        {u"ch"_s, u"Столица Италии"_s, u"1"_s, u"Милан, Рим, Турин"_s, u"Рим"_s, u""_s, u""_s},
        {u"co"_s, u"Страна и столица"_s, u"1"_s, u""_s, u"Берлин, Мадрид"_s, u"Германия, Испания"_s,
         u"Берлин, Мадрид"_s},
        {u"wr"_s, u"Ключ с ошибкой"_s, u"1"_s, u""_s, u"да"_s, u""_s, u""_s},
    };
    for (const QuestionRecord& question : questions) {
        if (storage.addQuestion(tableName, question) != Storage::Change::Done)
            return false;
    }
    return true;
}

// Against the stored answers, Аверин has the first three right and misses the fourth, Белова has
// the first and fourth, Волков the fourth and half of the third. So the fourth question, stored
// with "да", is missed only by the pupil who does best on the rest. Горина answers one question
// and does not finish.
QList<SittingPupil> keyCheckClass() {
    return {
        {u"Аверин Пётр"_s,
         u"5А"_s,
         {typed(u"4"_s), chosen({u"Рим"_s}), matched({u"Берлин"_s, u"Мадрид"_s}), typed(u"нет"_s)}},
        {u"Белова Яна"_s,
         u"5А"_s,
         {typed(u"4"_s), chosen({u"Милан"_s}), matched({u"Мадрид"_s, u"Берлин"_s}),
          typed(u"да"_s)}},
        {u"Волков Илья"_s,
         u"5А"_s,
         {typed(u"5"_s), chosen({u"Милан"_s}), matched({u"Берлин"_s, u""_s}), typed(u"да"_s)}},
        {u"Горина Ёлка"_s, u"5А"_s, {typed(u"4"_s)}, false},
    };
}

// Gives the code pupils enter, or an empty string when the sitting was not opened.
QString openTestSitting(Storage& storage, const QString& tableName) {
    Sitting opened;
    const SittingRequest request{.tableName = tableName};
    return openSittingWithNewCode(storage, request, &opened) == Storage::Change::Done ? opened.code
                                                                                      : QString();
}

bool sitTest(quint16 port, const QString& code, const SittingPupil& pupil) {
    const std::optional<QJsonObject> started =
        pupilPost(port, u"start"_s,
                  {{u"code"_s, code}, {u"name"_s, pupil.name}, {u"class"_s, pupil.classNumber}});
    if (!started)
        return false;
    const QJsonValue token = started->value(u"token"_s);
    const QJsonArray questions = started->value(u"questions"_s).toArray();
    QJsonObject answers;
    // The shorter list sets the end: questions beyond a pupil's answers stay unanswered, and
    // surplus answers are dropped.
    for (qsizetype i = 0; i < pupil.answers.size() && i < questions.size(); ++i) {
        // An empty optional skips its question without shifting the later ones. Answers are sent
        // under the question's id, as a string because JSON keys are strings.
        if (pupil.answers.at(i))
            answers.insert(QString::number(questions.at(i).toObject().value(u"id"_s).toInteger()),
                           *pupil.answers.at(i));
    }
    if (!pupilPost(port, u"answers"_s, {{u"token"_s, token}, {u"answers"_s, answers}}))
        return false;
    // A pupil who does not finish counts as a success once the answers are accepted, and the
    // sitting is left open for them.
    return !pupil.finish || pupilPost(port, u"finish"_s, {{u"token"_s, token}}).has_value();
}
