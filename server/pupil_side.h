#pragma once

#include "commit_group.h"
#include "login_throttle.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QList>
#include <QObject>
#include <QTimer>
#include <functional>
#include <optional>

class QHttpServer;
class SharedThrottle;
class QJsonObject;
class Storage;
struct Attempt;
struct Sitting;
struct SittingTest;

// Twenty wrong codes a minute from one address is guessing, not mistyping.
ThrottleLimits codeGuessLimits();

// What pupils reach without an account: the page at "/" from the program's resources, and the
// JSON requests it makes under /zachet/v1/pupil/ to begin, answer and finish an attempt. An
// attempt is known by its token alone, which only its pupil's browser holds; the key stays here.
// A request that changes an attempt is answered once its group of changes is committed.
class PupilSide final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PupilSide)

public:
    // Told of each request answered: its method, path, status and milliseconds taken.
    using Answered = std::function<void(QHttpServerRequest::Method, const QString& path,
                                        int status, double ms)>;

    // codeGuesses counts wrong codes with the other threads', per client, seen through the
    // trustedProxies (client_address); only the side that runsExpiry finishes the attempts whose
    // time ran out on its timer, so that each is finished once.
    PupilSide(Storage& storage, QHttpServer& http, Answered answered, SharedThrottle& codeGuesses,
              bool runsExpiry, QList<QHostAddress> trustedProxies = {}, QObject* parent = nullptr);

    // Finishes the attempts whose time ran out, with what they hold; on a timer, and callable.
    void finishExpired();
    // Finishes those of the attempts still going, with what they hold, as their time running out
    // would: for a sitting a teacher ends early.
    void finishGoing(const QList<Attempt>& attempts);

private:
    using Handler = QHttpServerResponse (PupilSide::*)(const QHttpServerRequest&,
                                                       const QJsonObject&);
    // Gives a request its answer, at once or later; once.
    using Reply = std::function<void(QHttpServerResponse&&)>;
    using LaterHandler =
        std::function<void(const QHttpServerRequest&, const QJsonObject&, const Reply&)>;
    void addPage(const QString& path, const QString& resource, const QByteArray& type);
    void addRequest(const QString& path, Handler handler);
    // For a request answered once its change is committed, perhaps after the handler returns.
    void addLaterRequest(const QString& path, LaterHandler handler);

    QHttpServerResponse sitting(const QHttpServerRequest& request, const QJsonObject& body);
    // The changes' requests, answered once their group is committed.
    void start(const QHttpServerRequest& request, const QJsonObject& body, const Reply& reply);
    QHttpServerResponse attempt(const QHttpServerRequest& request, const QJsonObject& body);
    void answers(const QJsonObject& body, const Reply& reply);
    void finish(const QJsonObject& body, const Reply& reply);

    // The open sitting of the body's code, or the refusal: while the address is held back for
    // guessing codes, or when no open sitting has the code (a wrong guess counted).
    std::optional<Sitting> openSittingOf(const QHttpServerRequest& request, const QJsonObject& body,
                                         std::optional<QHttpServerResponse>* refused);
    // The attempt of the body's token, finished first when its time ran out; or the refusal.
    std::optional<Attempt> attemptOf(const QJsonObject& body,
                                     std::optional<QHttpServerResponse>* refusal);
    // Scores and finishes the attempt, once; the attempt as it is stored then.
    std::optional<Attempt> finished(const Attempt& going, const SittingTest& test);
    // The change of finished(), which may join a group: *done is the attempt finished so.
    Storage::Change finishAttempt(const Attempt& going, const SittingTest& test, Attempt* done);
    // The attempt as the change of a finish left it; nothing when it failed.
    std::optional<Attempt> afterFinish(Storage::Change change, const Attempt& done);
    QHttpServerResponse view(const Attempt& attempt);
    std::optional<SittingTest> testOf(const Attempt& attempt);

    Storage& m_storage;
    QHttpServer& m_http;
    Answered m_answered;
    QList<QHostAddress> m_trustedProxies;
    SharedThrottle& m_codeGuesses;
    QTimer m_expiry;
    CommitGroup m_group;
};
