/*
 * Serves the pupils' page and the JSON requests behind it, from entering a sitting's code to the
 * graded result. requestBody() parses a request, then openSittingOf() resolves its code or
 * attemptOf() its token, and the handler goes on from there. The writes of start, answers and
 * finish are handed to m_group as two functions, one that writes and one that turns the resulting
 * Change into the reply. An attempt whose time has run out is finished by the timer or by the next
 * request with its token, whichever comes first, and afterFinish() settles the case where two of
 * them meet.
 */
#include "pupil_side.h"

#include "client_address.h"
#include "later_answer.h"
#include "pupil_check.h"
#include "pupil_view.h"
#include "sitting_rules.h"
#include "storage.h"

#include <QFile>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <memory>

using namespace Qt::StringLiterals;
using Method = QHttpServerRequest::Method;
using Status = QHttpServerResponse::StatusCode;

namespace {

// A page's answers are small: a batch of answers to a long test is a few kilobytes.
constexpr qint64 maxPupilBody = 64 * 1024;
constexpr int expiryCheckMs = 1000;

// For the tests alone: ZACHET_TEST_MINUTE_MS shortens a sitting's minute, so that a test can see
// the time run out.
qint64 minuteMs() {
    bool ok = false;
    const qint64 shortened = qEnvironmentVariableIntValue("ZACHET_TEST_MINUTE_MS", &ok);
    // Unset, not a number, zero or negative all give the real minute. With 200, a sitting of 45
    // minutes lasts 9 seconds.
    return ok && shortened > 0 ? shortened : 60 * 1000;
}

const QString notFound = u"Тест не найден или уже закрыт"_s;
const QString finishedAlready = u"Тест уже завершён, ответы больше не принимаются"_s;

// The page's script, styles and requests come from this server alone; nothing of it runs inline,
// and no other site may frame it.
void secure(QHttpServerResponse& response) {
    response.setHeader("Content-Security-Policy"_ba,
                       "default-src 'none'; script-src 'self'; style-src 'self'; "
                       "connect-src 'self'; img-src 'self'; base-uri 'none'; form-action 'none'; "
                       "frame-ancestors 'none'"_ba);
    response.setHeader("X-Content-Type-Options"_ba, "nosniff"_ba);
    response.setHeader("Referrer-Policy"_ba, "no-referrer"_ba);
    // Answers carry a pupil's attempt, which the browser is thus told not to keep.
    response.setHeader("Cache-Control"_ba, "no-store"_ba);
}

QHttpServerResponse answer(const QByteArray& json, Status status = Status::Ok) {
    return QHttpServerResponse("application/json; charset=utf-8"_ba, json, status);
}

QHttpServerResponse refusal(const QString& message, Status status) {
    return answer(QJsonDocument(QJsonObject{{u"error"_s, message}}).toJson(QJsonDocument::Compact),
                  status);
}

// The cause goes to the log, while the pupil gets a general text.
QHttpServerResponse failure(const Storage& storage) {
    qWarning("storage failure: %s", qUtf8Printable(storage.lastError()));
    return refusal(u"Сервер не смог сохранить данные, попробуйте ещё раз"_s,
                   Status::InternalServerError);
}

// A pupil's request as a JSON object; nothing and the refusal for anything else.
std::optional<QJsonObject> requestBody(const QHttpServerRequest& request,
                                       std::optional<QHttpServerResponse>* refused) {
    // The checks run from cheap to costly: the method, then the size, then the parsing. A null
    // result comes with *refused filled, which callers rely on when they dereference it.
    if (request.method() != Method::Post) {
        refused->emplace(refusal(u"method not allowed"_s, Status::MethodNotAllowed));
        (*refused)->setHeader("Allow"_ba, "POST"_ba);
        return std::nullopt;
    }
    if (request.body().size() > maxPupilBody) {
        refused->emplace(refusal(u"Слишком большой запрос"_s, Status::PayloadTooLarge));
        return std::nullopt;
    }
    QJsonParseError error;
    const QJsonDocument body = QJsonDocument::fromJson(request.body(), &error);
    // Valid JSON that is not an object, such as an array, is refused here as well.
    if (error.error != QJsonParseError::NoError || !body.isObject()) {
        refused->emplace(refusal(u"Запрос не в JSON"_s, Status::BadRequest));
        return std::nullopt;
    }
    return body.object();
}

} // namespace

// openSittingOf() passes the address as the name too, so both limits count the same failures.
// Equal limits let the hold start at the 20th wrong code, before any slowing is felt; with the
// default perName of 5 the waits would begin at the fifth.
ThrottleLimits codeGuessLimits() {
    return {.perName = 20, .perAddress = 20, .windowMs = 60 * 1000, .holdMs = 60 * 1000};
}

// The route functions capture this, so the object has to live as long as http may call them.
PupilSide::PupilSide(Storage& storage, QHttpServer& http, Answered answered,
                     SharedThrottle& codeGuesses, bool runsExpiry,
                     QList<QHostAddress> trustedProxies, QObject* parent)
    : QObject(parent)
    , m_storage(storage)
    , m_http(http)
    , m_answered(std::move(answered))
    , m_trustedProxies(std::move(trustedProxies))
    , m_codeGuesses(codeGuesses)
    , m_group(storage) {
    addPage(u"/"_s, u":/pupil_page/index.html"_s, "text/html; charset=utf-8"_ba);
    addPage(u"/pupil.css"_s, u":/pupil_page/pupil.css"_s, "text/css; charset=utf-8"_ba);
    addPage(u"/pupil.js"_s, u":/pupil_page/pupil.js"_s, "text/javascript; charset=utf-8"_ba);
    // addRequest() is for handlers that return their response at once, addLaterRequest() for those
    // that reply after a write of the group.
    addRequest(u"sitting"_s, &PupilSide::sitting);
    addLaterRequest(u"start"_s, [this](const QHttpServerRequest& request, const QJsonObject& body,
                                       const Reply& reply) { start(request, body, reply); });
    addRequest(u"attempt"_s, &PupilSide::attempt);
    addLaterRequest(u"answers"_s, [this](const QHttpServerRequest&, const QJsonObject& body,
                                         const Reply& reply) { answers(body, reply); });
    addLaterRequest(u"finish"_s, [this](const QHttpServerRequest&, const QJsonObject& body,
                                        const Reply& reply) { finish(body, reply); });
    m_expiry.setInterval(expiryCheckMs);
    connect(&m_expiry, &QTimer::timeout, this, &PupilSide::finishExpired);
    // Where the timer is not started, an expired attempt is still finished in attemptOf() when a
    // request asks for it.
    if (runsExpiry)
        m_expiry.start();
}

void PupilSide::addPage(const QString& path, const QString& resource, const QByteArray& type) {
    // Read once and kept by the route function, so that serving the page opens no file.
    QFile file(resource);
    const QByteArray content = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    Q_ASSERT(!content.isEmpty());
    // The path is taken as a regular expression, and escaping makes the dot of "/pupil.css" match
    // just a dot. All known methods are routed here, so that a wrong one gets the 405 with its
    // Allow header from below.
    m_http.route(QRegularExpression::escape(path), QHttpServerRequest::Methods(Method::AnyKnown),
                 [this, content, type](const QHttpServerRequest& request) {
                     QElapsedTimer timer;
                     timer.start();
                     QHttpServerResponse response =
                         request.method() == Method::Get || request.method() == Method::Head
                             ? QHttpServerResponse(type, content, Status::Ok)
                             : refusal(u"method not allowed"_s, Status::MethodNotAllowed);
                     if (response.statusCode() == Status::MethodNotAllowed)
                         response.setHeader("Allow"_ba, "GET, HEAD"_ba);
                     secure(response);
                     // Reported in milliseconds: 2,500,000 ns become 2.5.
                     m_answered(request.method(), request.url().path(),
                                int(response.statusCode()), timer.nsecsElapsed() / 1e6);
                     return response;
                 });
}

// Wraps a handler that returns its response into one that replies, so both kinds share the parsing
// and the headers of addLaterRequest().
void PupilSide::addRequest(const QString& path, Handler handler) {
    addLaterRequest(path, [this, handler](const QHttpServerRequest& request,
                                          const QJsonObject& body, const Reply& reply) {
        reply((this->*handler)(request, body));
    });
}

void PupilSide::addLaterRequest(const QString& path, LaterHandler handler) {
    m_http.route(
        QRegularExpression::escape(u"/zachet/v1/pupil/"_s + path),
        QHttpServerRequest::Methods(Method::AnyKnown),
        [this, handler](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
            // The responder can only be moved, while reply is copied into functions that run after
            // this call. The shared pointer lets those copies reach the one answer and keeps it
            // alive until the last of them is gone.
            auto later = std::make_shared<LaterAnswer>(request, std::move(responder),
                                                        request.url().path(), m_answered);
            const Reply reply = [later](QHttpServerResponse&& response) {
                secure(response);
                later->send(std::move(response));
            };
            std::optional<QHttpServerResponse> refused;
            // body ends with this call, so a handler that replies later has to copy what it still
            // needs.
            if (const std::optional<QJsonObject> body = requestBody(request, &refused))
                handler(request, *body, reply);
            else
                reply(std::move(*refused));
        });
}

// Finds the open sitting for the body's code, or fills *refused. Just one of the two is given, and
// callers dereference *refused without asking again.
std::optional<Sitting> PupilSide::openSittingOf(const QHttpServerRequest& request,
                                                const QJsonObject& body,
                                                std::optional<QHttpServerResponse>* refused) {
    const QString address = clientAddress(request, m_trustedProxies);
    // Asked before the database, so a held address costs no lookup, and even a right code has to
    // wait.
    if (const qint64 held = m_codeGuesses.heldFor(address, address); held > 0) {
        refused->emplace(
            refusal(u"Слишком много неверных кодов, подождите минуту"_s, Status::TooManyRequests));
        (*refused)->setHeader("Retry-After"_ba, QByteArray::number((held + 999) / 1000));
        return std::nullopt;
    }
    // A code that is missing or not text becomes an empty string and is looked up like any other.
    const std::optional<Sitting> found = m_storage.openSitting(body.value(u"code"_s).toString());
    if (!found) {
        refused->emplace(failure(m_storage));
        return std::nullopt;
    }
    // An id of 0 means that no open sitting has the code. This alone counts as a guess; a storage
    // failure returns above without being counted.
    if (found->id == 0) {
        m_codeGuesses.recordFailure(address, address);
        refused->emplace(refusal(notFound, Status::NotFound));
        return std::nullopt;
    }
    return found;
}

// {"code"} → the sitting's test name and classes, for the page's second step.
QHttpServerResponse PupilSide::sitting(const QHttpServerRequest& request, const QJsonObject& body) {
    std::optional<QHttpServerResponse> refused;
    const std::optional<Sitting> found = openSittingOf(request, body, &refused);
    if (!found)
        return std::move(*refused);
    const std::optional<SittingTest> test = m_storage.sittingTest(found->tableName);
    if (!test)
        return failure(m_storage);
    // The code was right but its test is gone. The pupil sees the same text as for a wrong code,
    // without a failure being counted.
    if (!test->found)
        return refusal(notFound, Status::NotFound);
    return answer(
        QJsonDocument(QJsonObject{{u"testName"_s, test->test.testName},
                                  {u"classes"_s, QJsonArray::fromStringList(found->classes)},
                                  {u"minutes"_s, found->minutes},
                                  {u"questions"_s, qint64(test->questions.size())}})
            .toJson(QJsonDocument::Compact));
}

// {"code", "name", "class"} → the pupil's attempt: the one going on, else a new one.
void PupilSide::start(const QHttpServerRequest& request, const QJsonObject& body,
                      const Reply& reply) {
    std::optional<QHttpServerResponse> refused;
    const std::optional<Sitting> sitting = openSittingOf(request, body, &refused);
    if (!sitting)
        return reply(std::move(*refused));
    QString problem;
    const std::optional<QString> name = pupilName(body.value(u"name"_s).toString(), &problem);
    if (!name)
        return reply(refusal(problem, Status::BadRequest));
    // Outer spaces go and inner runs shrink to one, so " 7   B " matches "7 B" in the list.
    const QString classNumber = body.value(u"class"_s).toString().simplified();
    // A sitting with a list of classes takes an exact match from it; one without a list takes any
    // text of 1 to 20 characters.
    if (sitting->classes.isEmpty() ? classNumber.isEmpty() || classNumber.size() > 20
                                   : !sitting->classes.contains(classNumber))
        return reply(refusal(u"Выберите свой класс из списка"_s, Status::BadRequest));
    // Taken once, so that the start and the deadline rest on the same moment. A sitting of 45
    // minutes ends 2,700,000 ms after it, and one of 0 minutes gets an empty deadline.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto attempt = std::make_shared<Attempt>(
        Attempt{.token = newAttemptToken(),
                .pupil = *name,
                .classNumber = classNumber,
                .seed = newAttemptSeed(),
                .startedAt = utcText(now),
                .deadline = sitting->minutes > 0
                                ? utcText(now.addMSecs(sitting->minutes * minuteMs()))
                                : QString()});
    // Begun in the group, it sees an attempt another request of the same group has begun.
    m_group.add(
        [this, sitting = *sitting, attempt, given = *attempt]() {
            *attempt = given;
            // startAttempt() gets a pointer and may change the attempt, which is why it is reset
            // from given above: each run of this function begins with the same values.
            return m_storage.startAttempt(sitting, attempt.get());
        },
        [this, attempt, reply](Storage::Change change) {
            switch (change) {
            case Storage::Change::Done:
                break;
            // The pupil has an attempt at this test that is already over.
            case Storage::Change::Exists:
                return reply(refusal(u"Вы уже прошли этот тест"_s, Status::Conflict));
            default:
                return reply(failure(m_storage));
            }
            // Read back by the token now in *attempt, which may belong to an attempt begun
            // earlier. Going through attemptOf() also finishes that one first if its time has run
            // out.
            std::optional<QHttpServerResponse> refused;
            const std::optional<Attempt> current =
                attemptOf({{u"token"_s, attempt->token}}, &refused);
            reply(current ? view(*current) : std::move(*refused));
        });
}

// {"token"} → the attempt as it stands, for a reload.
QHttpServerResponse PupilSide::attempt(const QHttpServerRequest&, const QJsonObject& body) {
    std::optional<QHttpServerResponse> refused;
    const std::optional<Attempt> found = attemptOf(body, &refused);
    // After the deadline attemptOf() has finished the attempt, so a reload shows the result.
    return found ? view(*found) : std::move(*refused);
}

// {"token", "answers": {"question id": answer, …}} → the ids saved, once they are committed. A
// batch is saved whole or not at all.
void PupilSide::answers(const QJsonObject& body, const Reply& reply) {
    std::optional<QHttpServerResponse> refused;
    const std::optional<Attempt> found = attemptOf(body, &refused);
    if (!found)
        return reply(std::move(*refused));
    // Also refuses answers that come after the deadline, since attemptOf() has just finished such
    // an attempt.
    if (!found->finishedAt.isEmpty())
        return reply(refusal(finishedAlready, Status::Conflict));
    // Anything but an object counts as an empty batch, which passes the loop below unchecked and
    // still goes to the group.
    const QJsonObject given = body.value(u"answers"_s).toObject();
    const std::optional<SittingTest> test = testOf(*found);
    if (!test)
        return reply(failure(m_storage));
    SavedAnswers checked;
    // The whole batch is checked before anything is handed to the group, so one bad entry refuses
    // it with nothing written.
    for (auto it = given.constBegin(); it != given.constEnd(); ++it) {
        bool ok = false;
        // A key such as "12a" leaves ok false and thereby matches no question, instead of being
        // taken for 0.
        const qint64 id = it.key().toLongLong(&ok);
        const auto question =
            std::find_if(test->questions.cbegin(), test->questions.cend(),
                         [&](const NumberedQuestion& q) { return ok && q.id == id; });
        if (question == test->questions.cend())
            return reply(refusal(u"Такого вопроса нет в этом тесте"_s, Status::BadRequest));
        // The checked form is what gets stored, not the value as sent.
        const std::optional<QString> kept = checkedAnswer(question->record, it.value());
        if (!kept)
            return reply(refusal(u"Ответ не подходит к вопросу"_s, Status::BadRequest));
        checked.insert(id, *kept);
    }
    QJsonArray saved;
    for (auto it = given.constBegin(); it != given.constEnd(); ++it)
        saved.append(it.key());
    // Built now, as body no longer exists when the group replies, but sent only if the write
    // succeeds.
    const QByteArray done =
        QJsonDocument(QJsonObject{{u"saved"_s, saved}}).toJson(QJsonDocument::Compact);
    m_group.add(
        [this, id = found->id, checked] { return m_storage.saveAnswers(id, checked); },
        [this, reply, done](Storage::Change change) {
            switch (change) {
            case Storage::Change::Done:
                return reply(answer(done));
            // The attempt was finished between the check above and this write.
            case Storage::Change::Exists:
                return reply(refusal(finishedAlready, Status::Conflict));
            default:
                return reply(failure(m_storage));
            }
        });
}

// {"token"} → the finished attempt with its result; the same answer however often it is sent.
void PupilSide::finish(const QJsonObject& body, const Reply& reply) {
    std::optional<QHttpServerResponse> refused;
    const std::optional<Attempt> found = attemptOf(body, &refused);
    if (!found)
        return reply(std::move(*refused));
    // A repeated request gets the stored result and scores nothing again.
    if (!found->finishedAt.isEmpty())
        return reply(view(*found));
    const std::optional<SittingTest> test = testOf(*found);
    if (!test)
        return reply(failure(m_storage));
    // Scored in the group, it counts the answers saved before it in the same group.
    auto done = std::make_shared<Attempt>();
    // done is shared between the two functions: the first fills it while it writes, the second
    // reads it for the reply.
    m_group.add([this, going = *found, test = *test,
                 done] { return finishAttempt(going, test, done.get()); },
                [this, done, reply](Storage::Change change) {
                    const std::optional<Attempt> now = afterFinish(change, *done);
                    reply(now ? view(*now) : failure(m_storage));
                });
}

std::optional<SittingTest> PupilSide::testOf(const Attempt& attempt) {
    return m_storage.sittingTest(attempt.tableName);
}

// Finds the attempt of the body's token and finishes it first if its time is up, so that callers
// see finishedAt set on an expired one. Without a result *refused is filled, with 404 for an
// unknown token and a storage failure otherwise.
std::optional<Attempt> PupilSide::attemptOf(const QJsonObject& body,
                                            std::optional<QHttpServerResponse>* refused) {
    const QString token = body.value(u"token"_s).toString();
    // An empty token is treated as an unknown one, without asking the database.
    std::optional<Attempt> found = token.isEmpty() ? Attempt{} : m_storage.attempt(token);
    if (found && found->id == 0) {
        refused->emplace(refusal(u"Попытка не найдена: начните тест заново"_s, Status::NotFound));
        return std::nullopt;
    }
    const std::optional<qint64> left =
        found ? secondsLeft(*found, QDateTime::currentDateTimeUtc()) : std::nullopt;
    // Zero seconds left already counts as run out. An attempt for which secondsLeft() gives no
    // value is not ended here.
    if (found && found->finishedAt.isEmpty() && left && *left <= 0) {
        const std::optional<SittingTest> test = testOf(*found);
        found = test ? finished(*found, *test) : std::nullopt;
    }
    // Covers three failures at once: reading the attempt, reading its test and storing the
    // finished state.
    if (!found)
        refused->emplace(failure(m_storage));
    return found;
}

// Finishes an attempt directly, outside m_group, for callers that need the result before they go
// on.
std::optional<Attempt> PupilSide::finished(const Attempt& going, const SittingTest& test) {
    Attempt done;
    return afterFinish(finishAttempt(going, test, &done), done);
}

// Scores the answers saved so far and stores the result. *done is left untouched if they cannot be
// read; otherwise it holds the finished attempt, which counts only if the returned Change is Done.
Storage::Change PupilSide::finishAttempt(const Attempt& going, const SittingTest& test,
                                         Attempt* done) {
    const std::optional<SavedAnswers> saved = m_storage.savedAnswers(going.id);
    if (!saved)
        return Storage::Change::Failed;
    const PupilResult result = scoreAnswers(test, *saved);
    *done = going;
    // The moment of finishing, not the deadline, so an attempt picked up late shows a later time.
    done->finishedAt = utcText(QDateTime::currentDateTimeUtc());
    done->score = scoreText(result.score);
    done->total = scoreText(result.total);
    done->grade = gradeText(result);
    const GradeRow row{going.pupil, going.classNumber, test.test.testName, done->grade};
    // The attempt and its row of grades go into one call, so no step here comes between them.
    return m_storage.finishAttempt(*done, row);
}

std::optional<Attempt> PupilSide::afterFinish(Storage::Change change, const Attempt& done) {
    switch (change) {
    case Storage::Change::Done:
        return done;
    case Storage::Change::Exists: // finished meanwhile, by another request or instance
        // The stored attempt is returned in place of done, so the pupil sees the result that was
        // recorded first.
        return m_storage.attempt(done.token);
    default:
        return std::nullopt;
    }
}

// Reads the test and the saved answers anew, so the reply shows what is stored now. Serves
// attempts still going on and finished ones alike.
QHttpServerResponse PupilSide::view(const Attempt& attempt) {
    const std::optional<SittingTest> test = testOf(attempt);
    const std::optional<SavedAnswers> saved = m_storage.savedAnswers(attempt.id);
    if (!test || !saved)
        return failure(m_storage);
    return answer(pupilViewJson(*test, attempt, *saved,
                                secondsLeft(attempt, QDateTime::currentDateTimeUtc())));
}

void PupilSide::finishExpired() {
    const std::optional<QList<Attempt>> expired =
        m_storage.expiredAttempts(utcText(QDateTime::currentDateTimeUtc()));
    // If the list cannot be read, this tick does nothing and the next one asks again.
    if (expired)
        finishGoing(*expired);
}

void PupilSide::finishGoing(const QList<Attempt>& attempts) {
    for (const Attempt& attempt : attempts) {
        if (!attempt.finishedAt.isEmpty())
            continue;
        // The outcome is not looked at: an attempt that cannot be finished does not keep the rest
        // of the list from its turn.
        if (const std::optional<SittingTest> test = testOf(attempt))
            finished(attempt, *test);
    }
}
