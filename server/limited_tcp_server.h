#pragma once

#include <QByteArrayView>
#include <QTcpServer>
#include <functional>
#include <optional>

inline constexpr qint64 maxBodyBytes = 1024 * 1024;

// The Content-Length of a request head, once the head is complete and if it declares one.
std::optional<qint64> declaredContentLength(QByteArrayView head);

// QHttpServer 6.4 buffers a whole body before any handler sees it, so this listener watches each
// connection first and answers 413 as soon as a request declares or sends more than the limit.
class LimitedTcpServer final : public QTcpServer {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LimitedTcpServer)

public:
    // Told of every request refused here, which the HTTP server never sees.
    using RefusalLog = std::function<void(QByteArrayView requestLine)>;

    explicit LimitedTcpServer(RefusalLog log, QObject* parent = nullptr);

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    RefusalLog m_log;
};
