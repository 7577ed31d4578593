/*
 * Sends the requests about sittings to the current server and turns the JSON answers into records.
 * Each public operation starts a matching Steps coroutine, wrapped for logging and for the count
 * in m_underWay. Most steps go through fetch, which calls exchange and decodes the body, and then
 * through readOrFail; opening and closing add checks of their own. Failures on the way become a
 * SittingError with a Russian sentence. The object may be destroyed during a request, so after an
 * await its fields are reached only through a QPointer. What a server offers is kept in m_offers
 * by server, and pupilUrl reads it from there.
 */
#include "sitting_client.h"

#include "bloc.h"
#include "http_exchange.h"
#include "json_answer.h"
#include "server_check.h"
#include "task_count.h"
#include "task_log.h"

#include <QPointer>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace {

namespace path {
// No leading slash in these: endpointUrl puts one in front.
const QString capabilities = u"zachet/v1/capabilities"_s;
const QString sittings = u"zachet/v1/sittings"_s;
const QString open = u"zachet/v1/sittings/open"_s;
const QString close = u"zachet/v1/sittings/close"_s;
const QString progress = u"zachet/v1/sittings/progress"_s;
const QString attempts = u"zachet/v1/sittings/attempts"_s;
} // namespace path

bool success(const HttpAnswer& answer) {
    return answer.status >= 200 && answer.status <= 299;
}

// Why a refusal refused, in a few lowercase words; a 404 in the operation's own.
QString refusalReason(int status, const QString& missing) {
    // `missing` is used for 404 alone, because what was not found depends on the operation.
    switch (status) {
    case 400:
        return u"сервер не принял условия"_s;
    case 403:
        return u"у учётной записи нет на это прав"_s;
    case 404:
        return missing;
    case 503:
        return u"сервер занят, попробуйте ещё раз"_s;
    default:
        return u"сервер ответил с кодом %1"_s.arg(status);
    }
}

// Pairs the technical text with a sentence for the teacher. The colon and the full stop are added
// here, so both parts come without them: "Тест не завершён: сервер занят, попробуйте ещё раз."
SittingError failure(const std::string& what, const QString& failed, const QString& reason) {
    return SittingError(what, u"%1: %2."_s.arg(failed, reason));
}

} // namespace

SittingClient::SittingClient(const AppLogic& logic, QObject* parent)
    : QObject(parent)
    , m_logic(logic) {}

SittingClient::~SittingClient() = default;

// Looks for the client among the direct children of `logic` and creates it on first use. `logic`
// becomes its parent and so deletes it; callers must not.
SittingClient& SittingClient::of(AppLogic& logic) {
    auto* client = logic.findChild<SittingClient*>(QString(), Qt::FindDirectChildrenOnly);
    return client ? *client : *new SittingClient(logic, &logic);
}

QString SittingClient::serverKey() const {
    return serverText(m_logic.server());
}

QCoro::Task<SittingOffer> SittingClient::offer() {
    return counted(m_underWay, loggingFailure("sitting offer", offerSteps()));
}

// Nothing means the current server has not been asked successfully yet. A default SittingOffer
// means it was asked and offers nothing.
std::optional<SittingOffer> SittingClient::knownOffer() const {
    const auto found = m_offers.constFind(serverKey());
    return found == m_offers.cend() ? std::nullopt : std::optional(*found);
}

// An answer is remembered even if it was an error page, and that server is not asked again by this
// client. If the exchange throws, nothing is stored and the next call tries again.
QCoro::Task<SittingOffer> SittingClient::offerSteps() {
    if (const std::optional<SittingOffer> known = knownOffer())
        co_return *known;
    // Taken before the request, since the current server may be another one by the time the answer
    // comes; the offer must be stored under the server that was asked.
    const QString key = serverKey();
    const QPointer<SittingClient> self(this);
    HttpAnswer answer =
        co_await exchange(path::capabilities, std::nullopt, u"Возможности сервера не получены"_s);
    // An error page, a page of another make or JSON of another shape: nothing is offered.
    SittingOffer offered;
    if (success(answer)) {
        try {
            offered =
                sittingOfferFromJson(decodeJsonAnswer(answer.contentType, answer.body.take()));
        } catch (const std::exception& error) {
            qInfo("the capabilities of %s are not zachet-server's: %s", qPrintable(key),
                  error.what());
        }
    }
    // The pointer is null if the client was destroyed meanwhile. Then only the storing is skipped,
    // and the awaiting code still gets its offer.
    if (self)
        self->m_offers.insert(key, offered);
    co_return offered;
}

QCoro::Task<QList<SittingRecord>> SittingClient::sittings() {
    return counted(m_underWay, loggingFailure("sittings", sittingsSteps()));
}

QCoro::Task<SittingRecord> SittingClient::open(SittingOptions options) {
    return counted(m_underWay, loggingFailure("open sitting", openSteps(std::move(options))));
}

QCoro::Task<> SittingClient::close(QString code) {
    return counted(m_underWay, loggingFailure("close sitting", closeSteps(std::move(code))));
}

QCoro::Task<SittingProgress> SittingClient::progress(QString code) {
    return counted(m_underWay, loggingFailure("sitting progress", progressSteps(std::move(code))));
}

QCoro::Task<QList<AttemptRecord>> SittingClient::attempts(QString code) {
    return counted(m_underWay, loggingFailure("sitting attempts", attemptsSteps(std::move(code))));
}

QCoro::Task<QList<SittingRecord>> SittingClient::sittingsSteps() {
    const QJsonValue json = co_await fetch(path::sittings, std::nullopt,
                                           u"Идущие тесты не получены"_s, u"сервер их не ведёт"_s);
    co_return readOrFail(json, &sittingsFromJson, u"Идущие тесты не получены"_s);
}

QCoro::Task<SittingRecord> SittingClient::openSteps(SittingOptions options) {
    FormFields form{{u"tableName"_s, options.tableName},
                    {u"minutes"_s, QString::number(options.minutes)},
                    {u"attempts"_s, QString::number(options.attempts)}};
    // The field is repeated once per class, so two classes give two "class" fields, and an empty
    // list sends none.
    for (const QString& name : std::as_const(options.classes))
        form.append({u"class"_s, name});
    const QString failed = u"Тест не открыт для учеников"_s;
    const QJsonValue json =
        co_await fetch(path::open, std::move(form), failed, u"теста нет на сервере"_s);
    const QList<SittingRecord> opened = readOrFail(json, &sittingsFromJson, failed);
    // The answer is a list even for one opened sitting. An empty one or one with several entries
    // is treated as not understood, which also makes constFirst valid below.
    if (opened.size() != 1)
        throw failure("open gave " + std::to_string(opened.size()) + " sittings", failed,
                      u"ответ сервера не понят"_s);
    co_return opened.constFirst();
}

// Calls exchange rather than fetch, because fetch would turn a 404 into an error and would insist
// on a JSON body, while here the body is not read. As 404 counts as success, the empty text given
// to refusalReason is never shown.
QCoro::Task<> SittingClient::closeSteps(QString code) {
    const QString failed = u"Тест не завершён"_s;
    // The attempts still going are finished with what they hold, as the teacher was told.
    FormFields form{{u"code"_s, code}, {u"finish"_s, u"1"_s}};
    const HttpAnswer answer = co_await exchange(path::close, std::move(form), failed);
    // 404: no open sitting of the code, which is what closing was for.
    if (!success(answer) && answer.status != 404)
        throw failure("close: status " + std::to_string(answer.status), failed,
                      refusalReason(answer.status, {}));
}

QCoro::Task<SittingProgress> SittingClient::progressSteps(QString code) {
    const QString failed = u"Ход теста не получен"_s;
    FormFields form{{u"code"_s, code}};
    const QJsonValue json =
        co_await fetch(path::progress, std::move(form), failed, u"теста с таким кодом нет"_s);
    co_return readOrFail(json, &progressFromJson, failed);
}

QCoro::Task<QList<AttemptRecord>> SittingClient::attemptsSteps(QString code) {
    const QString failed = u"Ученики теста не получены"_s;
    FormFields form{{u"code"_s, code}};
    const QJsonValue json =
        co_await fetch(path::attempts, std::move(form), failed, u"теста с таким кодом нет"_s);
    co_return readOrFail(json, &attemptsFromJson, failed);
}

// Sends a GET when `form` is empty and a POST otherwise. The status is judged before the body is
// decoded, so that an error page gives the reason for its status rather than a complaint about its
// format.
QCoro::Task<QJsonValue> SittingClient::fetch(QString path, std::optional<FormFields> form,
                                             QString failed, QString missing) {
    HttpAnswer answer = co_await exchange(std::move(path), std::move(form), failed);
    if (!success(answer))
        throw failure("status " + std::to_string(answer.status), failed,
                      refusalReason(answer.status, missing));
    try {
        co_return decodeJsonAnswer(answer.contentType, answer.body.take());
    } catch (const std::exception& error) {
        throw failure(error.what(), failed, u"ответ сервера не понят"_s);
    }
}

QCoro::Task<HttpAnswer> SittingClient::exchange(QString path, std::optional<FormFields> form,
                                                QString failed) {
    // Everything of this object is read before the request: it may be gone when it answers.
    const QUrl url = endpointUrl(m_logic.server(), path);
    const ExchangeAccess access = m_logic.access();
    // Decides whether a refused request is worded as a missing login or as a wrong name or
    // password.
    const bool withLogin = !access.authorization.isEmpty();
    const std::chrono::milliseconds limit = m_limit;
    try {
        // One co_await a statement: g++ 12 mishandles temporaries of a co_await inside ?:.
        HttpAnswer answer;
        if (form)
            answer = co_await httpPost(url, encodeFormBody(*form), limit, access);
        else
            answer = co_await httpGet(url, limit, access);
        // Stands inside the try so that a refusal it throws gets its sentence below like a
        // connection failure. An answer it lets through may still have an error status, which the
        // caller must check.
        requireAccess(answer, url);
        co_return answer;
    } catch (const std::exception& error) {
        // The exception is passed on whole, as stateOfFailure sorts it by its actual type, which
        // what() does not tell.
        throw failure(error.what(), failed,
                      stateReason(stateOfFailure(std::current_exception(), withLogin)));
    }
}

// Record is deduced from the reader function passed in. Only RecordError is translated; any other
// exception from the reader passes through unchanged.
template <typename Record>
Record SittingClient::readOrFail(const QJsonValue& json, Record (*read)(const QJsonValue&),
                                 const QString& failed) {
    try {
        return read(json);
    } catch (const RecordError& error) {
        throw failure(error.what(), failed, u"ответ сервера не понят"_s);
    }
}

QUrl SittingClient::pupilUrl(const QString& code) const {
    const std::optional<SittingOffer> known = knownOffer();
    QString page = known ? known->pupilPage : u"/"_s;
    // endpointUrl adds one slash itself: "/pupil" is cut to "pupil" and becomes "/pupil" again,
    // not "//pupil".
    while (page.startsWith(u'/'))
        page.remove(0, 1);
    QUrl url = endpointUrl(m_logic.server(), page);
    QUrlQuery query;
    query.addQueryItem(u"code"_s, code);
    url.setQuery(query);
    return url;
}
