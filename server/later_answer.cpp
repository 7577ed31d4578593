#include "later_answer.h"

#include <QHttpServerResponse>
#include <QTcpSocket>

LaterAnswer::LaterAnswer(const QHttpServerRequest& request, QHttpServerResponder&& responder,
                         QString loggedPath, const Answered& answered)
    : m_socket(responder.socket())
    , m_responder(std::move(responder))
    , m_method(request.method())
    , m_path(std::move(loggedPath))
    , m_answered(answered) {
    m_timer.start();
}

void LaterAnswer::send(QHttpServerResponse&& response) {
    // A client that left while its answer waited has nobody to read it, and its socket may be
    // deleted by now.
    if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState)
        response.write(std::move(m_responder));
    m_answered(m_method, m_path, int(response.statusCode()), m_timer.nsecsElapsed() / 1e6);
}
