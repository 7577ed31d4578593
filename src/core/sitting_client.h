#pragma once

// The one client of a server's extension under /zachet/v1/: what the server offers, asked once
// per server, and its sittings of tests, opened, closed and followed. Every request goes through
// the same exchange as the seven endpoints, with the teacher's login and the pinned certificate,
// and within a time limit.

#include "errors.h"
#include "form_body.h"
#include "sitting_json.h"

#include <QHash>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class AppLogic;
struct HttpAnswer;

// A request of this client that was refused or not answered: `message` is the sentence a screen
// shows («Тест не открыт: сервер не отвечает.»), what() the details for the log.
struct SittingError : RequestError {
    SittingError(const std::string& what, QString message)
        : RequestError(what)
        , message(std::move(message)) {}
    QString message;
};

class SittingClient final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SittingClient)

public:
    // The client of the logic's server, made at the first call as a child of the logic (which
    // counts its requests among its operations under way) and the same one after.
    static SittingClient& of(AppLogic& logic);
    ~SittingClient() override;

    // What the server offers, asked at the first call for each server and then kept; a server
    // that answers anything but zachet-server's capabilities offers nothing. Throws SittingError
    // when no answer came, and asks again at the next call then.
    QCoro::Task<SittingOffer> offer();
    // The offer already known for the current server, without a request.
    std::optional<SittingOffer> knownOffer() const;

    QCoro::Task<QList<SittingRecord>> sittings();
    // Opens a sitting of the options' test and gives it, with its code.
    QCoro::Task<SittingRecord> open(SittingOptions options);
    // Closes the sitting; the server finishes the attempts still going with what they hold.
    // A sitting already closed counts as closed.
    QCoro::Task<> close(QString code);
    QCoro::Task<SittingProgress> progress(QString code);
    QCoro::Task<QList<AttemptRecord>> attempts(QString code);

    // The address pupils open for the sitting: the pupils' page, with the code filled in.
    QUrl pupilUrl(const QString& code) const;

    // Each request fails when its answer has not come in this time.
    void setRequestLimit(std::chrono::milliseconds limit) { m_limit = limit; }
    // The requests started and not yet ended.
    int underWay() const { return *m_underWay; }

private:
    // Requests go to the logic's server with its access as they are at each request.
    explicit SittingClient(const AppLogic& logic, QObject* parent);

    QCoro::Task<SittingOffer> offerSteps();
    QCoro::Task<QList<SittingRecord>> sittingsSteps();
    QCoro::Task<SittingRecord> openSteps(SittingOptions options);
    QCoro::Task<> closeSteps(QString code);
    QCoro::Task<SittingProgress> progressSteps(QString code);
    QCoro::Task<QList<AttemptRecord>> attemptsSteps(QString code);
    // The JSON of a 2xx answer to a GET (no form) or a POST; SittingError for anything else,
    // its message begun with `failed` («Тест не открыт»).
    // A 404 is said as `missing` («теста нет на сервере»).
    QCoro::Task<QJsonValue> fetch(QString path, std::optional<FormFields> form, QString failed,
                                  QString missing);
    // The answer of any status, or SittingError when none came or it asks for a login.
    QCoro::Task<HttpAnswer> exchange(QString path, std::optional<FormFields> form, QString failed);
    // What `read` makes of the JSON, or SittingError when it is not such a record.
    template <typename Record>
    static Record readOrFail(const QJsonValue& json, Record (*read)(const QJsonValue&),
                             const QString& failed);
    QString serverKey() const;

    const AppLogic& m_logic;
    QHash<QString, SittingOffer> m_offers; // by server
    std::chrono::milliseconds m_limit{15000};
    std::shared_ptr<int> m_underWay = std::make_shared<int>(0);
};
