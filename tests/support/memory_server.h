#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <functional>

class QTcpSocket;

// A small server of the seven endpoints on 127.0.0.1 that keeps its tests and questions in
// memory, records every request's bytes and fails a chosen request the ways a school's network
// and servers fail: no answer, an answer lost after the change was stored, a refusal, silence.
// It can also be the kind of server that keeps a removed test's questions (one table per test,
// only the test's row dropped).
class MemoryServer final : public QObject {
    Q_OBJECT

public:
    enum class Fault {
        Closed,       // the connection closed with nothing stored and nothing answered
        ClosedStored, // the change stored, then the connection closed unanswered
        Silent,       // nothing stored, nothing answered, the connection left open
        SilentStored, // the change stored, nothing answered, the connection left open
        Status,       // nothing stored, answered with the given status
        Late,         // answered as the data stood at the request, but only at releaseLate()
        Refused,      // nothing stored, answered with the status and its reason in Russian, as text
    };
    struct Request {
        QByteArray method;
        QByteArray path;
        QByteArray body;
        QHash<QString, QString> form; // the body's fields, decoded independently of the client
    };

    MemoryServer();
    ~MemoryServer() override;

    quint16 port() const { return m_port; }
    // Stops listening, so connections are refused, and listens again on the same port.
    void goDown() { m_server.close(); }
    bool comeBack() { return m_server.listen(QHostAddress::LocalHost, m_port); }

    // The test list entry and the question as the answers carry them (all values strings).
    void addTest(const QJsonObject& test);
    void addQuestion(const QString& tableName, const QJsonObject& question);
    QList<QJsonObject> tests() const { return m_tests; }
    QList<QJsonObject> questions(const QString& tableName) const {
        return m_questions.value(tableName);
    }
    void setKeepsRemovedQuestions(bool keeps) { m_keepsRemovedQuestions = keeps; }

    // The `nth` request to `path` from now on (1 the next one) fails so; later ones are served.
    void fail(const QByteArray& path, Fault fault, int nth = 1, int status = 0);
    // Sends the answers to `path` held back by Fault::Late, in the order of their requests.
    void releaseLate(const QByteArray& path);
    // Called with each request before it is served, to change the data meanwhile.
    void setOnRequest(std::function<void(const Request&)> hook) { m_onRequest = std::move(hook); }

    const QList<Request>& requests() const { return m_requests; }
    QList<QByteArray> paths() const;
    qsizetype count(const QByteArray& path) const;
    // The connections not yet closed, by their request, for a case that must not end while one
    // is open (a silent one closes when the client gives up on it).
    QStringList openExchanges() const;
    // Closes the connections still open (those kept silent), as the end of the client's program
    // would close its own.
    void dropOpenConnections();

private:
    struct Failure {
        QByteArray path;
        int remaining;
        Fault fault;
        int status;
    };

    void onConnection();
    void serve(QTcpSocket* socket, QByteArray& buffer);
    static void send(QTcpSocket& socket, const QByteArray& answer);
    // The answer's status and body, after the change is made.
    std::pair<int, QByteArray> apply(const Request& request);
    std::optional<Failure> takeFailure(const QByteArray& path);

    QTcpServer m_server;
    quint16 m_port = 0;
    QList<Request> m_requests;
    QList<QJsonObject> m_tests;
    QHash<QString, QList<QJsonObject>> m_questions;
    bool m_keepsRemovedQuestions = false;
    QList<Failure> m_failures;
    struct LateAnswer {
        QByteArray path;
        QPointer<QTcpSocket> socket;
        QByteArray answer;
    };
    QList<LateAnswer> m_late;
    std::function<void(const Request&)> m_onRequest;
};
