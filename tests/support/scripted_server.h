#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTcpServer>

// A raw HTTP/1.1 server on 127.0.0.1 for answers a sound server never gives:
// it records every request's bytes and answers each path with scripted bytes.
class ScriptedServer final : public QObject {
    Q_OBJECT

public:
    struct Request {
        QByteArray raw; // request line, headers and body, as received
        QByteArray method;
        QByteArray path;
        QByteArray head; // request line and headers
        QByteArray body;
    };

    struct Answer {
        QByteArray bytes;
        int delayMs = 0;
    };

    ScriptedServer();

    quint16 port() const { return m_port; }
    QString address() const;

    // Answers queued for a path are given in turn; the last one stays for later requests.
    void answer(const QByteArray& path, QByteArray bytes, int delayMs = 0);
    void reset();

    // Stops listening, so connections are refused, and listens again on the same port.
    void goDown() { m_server.close(); }
    bool comeBack();

    const QList<Request>& requests() const { return m_requests; }
    QList<Request> requestsTo(const QByteArray& path) const;
    // Connections whose answer is not yet written and closed: closing the server
    // under one makes the client try the request again elsewhere.
    qsizetype openConnections() const;
    // The same connections by their request, for a case that must not end while one is open.
    QStringList openExchanges() const;

    static QByteArray response(int status, const QByteArray& contentType, const QByteArray& body);
    static QByteArray json(const QByteArray& body);

Q_SIGNALS:
    void requestReceived();

private:
    void onConnection();
    void serve(class QTcpSocket* socket, QByteArray& buffer);
    Answer nextAnswer(const QByteArray& path);

    QTcpServer m_server;
    quint16 m_port = 0;
    QList<Request> m_requests;
    QHash<QByteArray, QList<Answer>> m_answers;
};
