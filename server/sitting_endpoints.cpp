// The extension endpoints under /zachet/v1/ that a teacher's client may use beside the seven:
// what this server offers, and the sittings of tests with their progress and attempts. Behind the
// same login gate and TLS as the seven; forms in, JSON out.
#include "answer_coding.h"
#include "form.h"
#include "http_server.h"
#include "pupil_side.h"
#include "responses.h"
#include "sitting_rules.h"
#include "storage.h"

#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;
using Method = QHttpServerRequest::Method;
using Status = QHttpServerResponse::StatusCode;

namespace {

// Tells a missing field from a bad one: without minutes the fallback comes back, "45" gives 45,
// and "abc" or an empty text gives no value, which the caller must refuse.
std::optional<int> number(const Form& form, QStringView name, int fallback) {
    const std::optional<QString> text = form.value(name);
    if (!text)
        return fallback;
    bool ok = false;
    const int value = text->toInt(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

} // namespace

// Whatever takes form fields is a POST, progress and attempts included, since they need a code or
// a tableName to choose by.
void ZachetServer::addSittingEndpoints() {
    addEndpoint(u"/zachet/v1/capabilities"_s, int(Method::Get), &ZachetServer::capabilities);
    addEndpoint(u"/zachet/v1/sittings"_s, int(Method::Get), &ZachetServer::listSittings);
    addEndpoint(u"/zachet/v1/sittings/open"_s, int(Method::Post), &ZachetServer::openSitting);
    addEndpoint(u"/zachet/v1/sittings/close"_s, int(Method::Post), &ZachetServer::closeSitting);
    addEndpoint(u"/zachet/v1/sittings/progress"_s, int(Method::Post),
                &ZachetServer::sittingProgress);
    addEndpoint(u"/zachet/v1/sittings/attempts"_s, int(Method::Post),
                &ZachetServer::sittingAttempts);
}

QHttpServerResponse ZachetServer::capabilities(const Form&, const Actor&, AnswerCoding coding) {
    // The endpoint list is written out by hand, so a path added to or renamed in
    // addSittingEndpoints must be changed here as well.
    const QJsonObject offered{
        {u"version"_s, 1},
        {u"sittings"_s, true},
        {u"pupilPage"_s, u"/"_s},
        {u"endpoints"_s,
         QJsonArray{u"/zachet/v1/sittings"_s, u"/zachet/v1/sittings/open"_s,
                    u"/zachet/v1/sittings/close"_s, u"/zachet/v1/sittings/progress"_s,
                    u"/zachet/v1/sittings/attempts"_s}}};
    return json(QJsonDocument(offered).toJson(QJsonDocument::Compact), coding, GzipEffort::Quick);
}

QHttpServerResponse ZachetServer::listSittings(const Form&, const Actor&, AnswerCoding coding) {
    const std::optional<QList<Sitting>> sittings = m_storage.sittings();
    // An empty list is still a good answer; only a failed read becomes a storage failure.
    return sittings ? json(sittingsToJson(*sittings), coding, GzipEffort::Quick)
                    : storageFailure(m_storage);
}

// tableName, and optionally minutes, attempts and a "class" field per class.
QHttpServerResponse ZachetServer::openSitting(const Form& form, const Actor& by,
                                              AnswerCoding coding) {
    // A viewer changes nothing; a teacher may let pupils sit a colleague's test, which stays as it
    // is.
    if (std::optional<QHttpServerResponse> refusal = refusedChange(by, {}))
        return std::move(*refusal);
    SittingRequest request;
    // A missing tableName goes on as an empty text, left for sittingRequestProblem to judge with
    // the rest of the request.
    request.tableName = form.value(u"tableName").value_or(QString());
    const std::optional<int> minutes = number(form, u"minutes", 0);
    const std::optional<int> attempts = number(form, u"attempts", 1);
    if (!minutes || !attempts)
        return text(u"minutes and attempts are whole numbers"_s, Status::BadRequest);
    request.minutes = *minutes;
    request.attempts = *attempts;
    // The class field may repeat, so the loop goes over all the fields instead of asking for one
    // value: class=5A and class=5B give the list 5A, 5B in the order sent.
    for (const FormField& field : form.fields) {
        if (field.name == u"class")
            request.classes.append(field.value);
    }
    if (const QString problem = sittingRequestProblem(request); !problem.isEmpty())
        return text(problem, Status::BadRequest);
    Sitting opened;
    switch (openSittingWithNewCode(m_storage, request, &opened, by)) {
    case Storage::Change::Done:
        // The one new sitting goes out as a list of one, so a client reads it just as it reads the
        // answer of listSittings.
        return json(sittingsToJson({opened}), coding, GzipEffort::Quick);
    case Storage::Change::NoSuchTest:
        return text(u"no test with this tableName"_s, Status::NotFound);
    // Not the request's fault, so the status is 503 and the same request may be sent again later.
    case Storage::Change::Exists:
        return text(u"no free code was found"_s, Status::ServiceUnavailable);
    default:
        return storageFailure(m_storage);
    }
}

// code, or tableName for all of its open sittings; with finish=1 the attempts still going are
// finished with what they hold, as a teacher ending a sitting early wants, where without it a
// pupil already at the questions may still finish.
QHttpServerResponse ZachetServer::closeSitting(const Form& form, const Actor& by, AnswerCoding) {
    if (std::optional<QHttpServerResponse> refusal = refusedChange(by, {}))
        return std::move(*refusal);
    const QString code = form.value(u"code").value_or(QString());
    const QString tableName = form.value(u"tableName").value_or(QString());
    // The two are equal when both are empty or both are given, so this one test refuses either
    // case and leaves exactly one of them to choose by.
    if (code.isEmpty() == tableName.isEmpty())
        return text(u"give a code or a tableName"_s, Status::BadRequest);
    const bool finish = form.value(u"finish") == u"1"_s;
    // Read before the closing, because an empty closedAt is what tells which sittings this request
    // closes; read afterwards, they would look like those closed long ago. Without finish the list
    // is empty, which makes the loop below do nothing and is not taken for a failed read.
    std::optional<QList<Sitting>> closing = finish ? m_storage.sittings() : QList<Sitting>();
    if (!closing)
        return storageFailure(m_storage);
    switch (m_storage.closeSittings(tableName, code, by)) {
    case Storage::Change::Done:
        for (const Sitting& sitting : std::as_const(*closing)) {
            // Picks from the earlier list the sittings that were still open and match the request:
            // by table name when no code was given, otherwise by the code. Sittings closed before
            // are passed over, so their attempts are not touched.
            if (sitting.closedAt.isEmpty() &&
                (code.isEmpty() ? sitting.tableName == tableName : sitting.code == code)) {
                if (const std::optional<QList<Attempt>> going = m_storage.attempts(sitting.id))
                    m_pupils->finishGoing(*going);
            }
        }
        return text(u"ok"_s, Status::Ok);
    case Storage::Change::NoSuchTest:
        return text(u"no open sitting of this code or tableName"_s, Status::NotFound);
    default:
        return storageFailure(m_storage);
    }
}

QHttpServerResponse ZachetServer::sittingProgress(const Form& form, const Actor&,
                                                  AnswerCoding coding) {
    // The coding is captured by value; withAttempts finds the sitting and its attempts and answers
    // the failures itself, so this runs only with both in hand.
    return withAttempts(form, [coding](const Sitting& sitting, const QList<Attempt>& attempts) {
        return json(progressToJson(sitting, attempts), coding, GzipEffort::Quick);
    });
}

// code, or tableName for the attempts at every sitting of the test; answers=1 adds what each
// attempt answered.
QHttpServerResponse ZachetServer::sittingAttempts(const Form& form, const Actor&,
                                                  AnswerCoding coding) {
    const QString tableName = form.value(u"tableName").value_or(QString());
    const bool withAnswers = form.value(u"answers") == u"1"_s;
    // Here the mere presence of code counts, so an empty code beside a tableName is refused too,
    // while an empty tableName counts as not given and leaves the choice to the code.
    if (!tableName.isEmpty() && form.value(u"code"))
        return text(u"give a code or a tableName"_s, Status::BadRequest);
    // Shared by both ways of choosing attempts, which differ only in where the answers are read
    // from. That read comes in as a function, so that it costs nothing unless answers=1 was sent
    // and the test itself could be read.
    const auto answer =
        [&](const QString& ofTest, const QList<Attempt>& attempts,
            const std::function<std::optional<QHash<qint64, SavedAnswers>>()>& readAnswers) {
            if (!withAnswers)
                return json(attemptsToJson(attempts), coding, GzipEffort::Quick);
            const std::optional<SittingTest> test = m_storage.sittingTest(ofTest);
            // No value here stands for a failure of either read, the test's or the answers', and
            // both end in the same storage failure below.
            const std::optional<QHash<qint64, SavedAnswers>> answers =
                test ? readAnswers() : std::nullopt;
            return answers
                       ? json(attemptsToJson(attempts, *test, *answers), coding, GzipEffort::Quick)
                       : storageFailure(m_storage);
        };
    if (!tableName.isEmpty()) {
        const std::optional<QList<Attempt>> attempts = m_storage.testAttempts(tableName);
        return attempts
                   ? answer(tableName, *attempts, [&] { return m_storage.testAnswers(tableName); })
                   : storageFailure(m_storage);
    }
    // Capturing by reference is sound because withAttempts calls the function before it returns,
    // while this method's locals still live.
    return withAttempts(form, [&](const Sitting& sitting, const QList<Attempt>& attempts) {
        return answer(sitting.tableName, attempts,
                      [&] { return m_storage.sittingAnswers(sitting.id); });
    });
}

// Looks up the sitting by the form's code, reads its attempts and passes both to answer, whose
// result becomes the response. The function is called at most once, and not at all when the
// sitting is unknown or a read fails.
QHttpServerResponse ZachetServer::withAttempts(
    const Form& form,
    const std::function<QHttpServerResponse(const Sitting&, const QList<Attempt>&)>& answer) {
    const std::optional<Sitting> sitting =
        m_storage.sitting(form.value(u"code").value_or(QString()));
    // The lookup has three outcomes: no value is a failed read, an id of 0 is a code that no
    // sitting has, and any other id is a sitting found. Only the second is a 404; the first skips
    // the attempts and ends as a storage failure.
    if (sitting && sitting->id == 0)
        return text(u"no sitting of this code"_s, Status::NotFound);
    const std::optional<QList<Attempt>> attempts =
        sitting ? m_storage.attempts(sitting->id) : std::nullopt;
    return attempts ? answer(*sitting, *attempts) : storageFailure(m_storage);
}
