#pragma once

// The answer to one request that may be given after its handler has returned.

#include <QElapsedTimer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QString>
#include <functional>

class QHttpServerResponse;
class QTcpSocket;

// Goes out while its client is still connected, and to the log either way. What it keeps of the
// request is copied, since the request goes with its connection: nothing here refers to it once
// the handler has returned.
class LaterAnswer final {
    Q_DISABLE_COPY_MOVE(LaterAnswer)

public:
    // Told of the answer: the request's method, the path to log, the status and milliseconds.
    using Answered =
        std::function<void(QHttpServerRequest::Method, const QString& path, int status, double ms)>;

    LaterAnswer(const QHttpServerRequest& request, QHttpServerResponder&& responder,
                QString loggedPath, const Answered& answered);

    void send(QHttpServerResponse&& response);

private:
    QPointer<QTcpSocket> m_socket;
    QHttpServerResponder m_responder;
    QHttpServerRequest::Method m_method;
    QString m_path;
    QElapsedTimer m_timer;
    const Answered& m_answered;
};
