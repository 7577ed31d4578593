// A test's attempts with their answers from a server that keeps pupils' sittings, asked only of
// a server whose capabilities offer them: a server of another make gets one look and no more.
#include "test_attempts.h"

#include "form_body.h"
#include "json_answer.h"
#include "server_check.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace {

// Written without a leading slash, as endpointUrl is given it; offersAttempts adds the slash to
// compare with the server's own list.
const QString capabilitiesEndpoint = u"zachet/v1/capabilities"_s;
const QString attemptsEndpoint = u"zachet/v1/sittings/attempts"_s;

// A value that is no array gives an empty list. An item that is no text becomes an empty text
// instead of being dropped, so the later items keep their positions.
QStringList strings(const QJsonValue& value) {
    QStringList list;
    for (const QJsonValue& item : value.toArray())
        list.append(item.toString());
    return list;
}

// Reads all three forms of answer whatever the question's type; those the server left out stay
// empty.
PupilAnswer givenAnswer(const QJsonObject& given) {
    return {.typed = given.value(u"typed"_s).toString(),
            .chosen = strings(given.value(u"chosen"_s)),
            .matched = strings(given.value(u"matched"_s))};
}

bool successful(const HttpAnswer& answer) {
    return answer.status >= 200 && answer.status <= 299;
}

} // namespace

// Says yes only when the answer is a success, is JSON, has "sittings" true and lists the attempts
// endpoint. A server that keeps sittings but does not list this endpoint counts as not offering
// it.
bool offersAttempts(const HttpAnswer& capabilities, const QByteArray& body) {
    if (!successful(capabilities))
        return false;
    QJsonValue offered;
    try {
        offered = decodeJsonAnswer(capabilities.contentType, body);
    } catch (const std::exception&) {
        return false; // a page of another server
    }
    // JSON of another kind, such as an array, becomes an empty object and fails the test below.
    const QJsonObject object = offered.toObject();
    return object.value(u"sittings"_s).toBool() &&
           strings(object.value(u"endpoints"_s)).contains(u'/' + attemptsEndpoint);
}

// Strict about the outer shape only: the answer must be an array of objects, or DecodeError ends
// the reading. A missing member inside an attempt becomes an empty text, and times stay texts as
// the server wrote them.
QList<SittingAttempt> readSittingAttempts(const QByteArray& json) {
    const QJsonValue list = parseJson(json);
    if (!list.isArray())
        throw DecodeError("the attempts' answer is no JSON array");
    QList<SittingAttempt> attempts;
    for (const QJsonValue& item : list.toArray()) {
        if (!item.isObject())
            throw DecodeError("an attempt is no JSON object");
        const QJsonObject a = item.toObject();
        SittingAttempt attempt{.pupil = a.value(u"user"_s).toString(),
                               .classNumber = a.value(u"class"_s).toString(),
                               .startedAt = a.value(u"startedAt"_s).toString(),
                               .finishedAt = a.value(u"finishedAt"_s).toString(),
                               .score = a.value(u"score"_s).toString(),
                               .total = a.value(u"total"_s).toString(),
                               .grade = a.value(u"grade"_s).toString()};
        for (const QJsonValue& answer : a.value(u"answers"_s).toArray()) {
            const QJsonObject one = answer.toObject();
            attempt.answers.append({one.value(u"question"_s).toString(),
                                    givenAnswer(one.value(u"given"_s).toObject())});
        }
        attempts.append(std::move(attempt));
    }
    return attempts;
}

// Pairs answers with questions by the question's text, since an answer carries no other key. The
// result has one place per question in the order of `questions`. A question without an answer
// stays nullopt, and an answer whose text matches no free question is left out.
AttemptAnswers answersToQuestions(const SittingAttempt& attempt, const QList<Question>& questions) {
    AttemptAnswers put{.pupil = attempt.pupil,
                       .classNumber = attempt.classNumber,
                       .answers = QList<std::optional<PupilAnswer>>(questions.size())};
    // Lets questions with the same text each take their own answer: for questions A, B, A and
    // answers A, A, the first answer goes to place 0 and the second to place 2.
    QList<bool> taken(questions.size(), false);
    for (const auto& [text, answer] : attempt.answers) {
        for (qsizetype i = 0; i < questions.size(); ++i) {
            if (!taken.at(i) && questions.at(i).question == text) {
                taken[i] = true;
                put.answers[i] = answer;
                break;
            }
        }
    }
    return put;
}

// The parameters are values and not references because a coroutine can be suspended after the
// caller's own objects are gone.
QCoro::Task<bool> offersTestAttempts(ServerAddress server, ExchangeAccess access,
                                     std::chrono::milliseconds limit) {
    const QUrl url = endpointUrl(server, capabilitiesEndpoint);
    HttpAnswer offered = co_await httpGet(url, limit, access);
    // Comes before the status is judged, so an access failure thrown here is not mistaken for a
    // server that offers nothing.
    requireAccess(offered, url);
    co_return offersAttempts(offered, offered.body.take());
}

QCoro::Task<QList<SittingAttempt>> readAttemptsOf(ServerAddress server, ExchangeAccess access,
                                                  QString tableName,
                                                  std::chrono::milliseconds limit) {
    const QUrl url = endpointUrl(server, attemptsEndpoint);
    const FormFields form{{u"tableName"_s, tableName}, {u"answers"_s, u"1"_s}};
    HttpAnswer answer = co_await httpPost(url, encodeFormBody(form), limit, access);
    requireAccess(answer, url);
    // The status travels with the exception, as attemptsFailureText shows it to the user.
    if (!successful(answer))
        throw AttemptsRefused("the attempts were refused: status " + std::to_string(answer.status),
                              answer.status);
    co_return readSittingAttempts(answerText(answer.contentType, answer.body.take()));
}

// The second request is sent only after a yes to the first. The caller can tell "not offered" from
// "offered, but no attempts" by `offered`, as the list is empty in both cases.
QCoro::Task<TestAttempts> readTestAttempts(ServerAddress server, ExchangeAccess access,
                                           QString tableName, std::chrono::milliseconds limit) {
    TestAttempts found;
    found.offered = co_await offersTestAttempts(server, access, limit);
    if (found.offered)
        found.attempts = co_await readAttemptsOf(server, access, tableName, limit);
    co_return found;
}

// Rethrows the stored exception to sort it by type. The two kinds specific to attempts get their
// own sentences; the rest leave the try block through the empty handler and are judged as
// connection failures.
QString attemptsFailureText(const ServerAddress& server, std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const AttemptsRefused& refused) {
        return u"Результаты по вопросам не получены: сервер отказал (код %1)."_s.arg(
            refused.status);
    } catch (const DecodeError&) {
        return u"Результаты по вопросам не получены: ответ сервера не прочитан."_s;
    } catch (...) {
    }
    const ServerCheck check = stateOfFailure(failure, true);
    // The first group has a reason worth naming along with the server. The second falls through to
    // the general sentence at the end.
    switch (check.state) {
    case ServerState::HostNotFound:
    case ServerState::Refused:
    case ServerState::Untrusted:
    case ServerState::CertificateChanged:
    case ServerState::LoginNeeded:
    case ServerState::LoginRefused:
    case ServerState::LoginsHeld:
        return u"Результаты по вопросам не получены: %1 (%2)."_s.arg(stateReason(check),
                                                                     serverText(server));
    case ServerState::NoAnswer:
    case ServerState::Answering:
    case ServerState::NotUnderstood:
        break;
    }
    return u"Результаты по вопросам не получены: сервер не ответил."_s;
}
