#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <utility>

// In a namespace of its own: the client's end-to-end tests link these beside the client's own
// exchange, whose HttpAnswer and httpGet are other things of the same names.
namespace plainhttp {

using FormFields = QList<std::pair<QString, QString>>;

struct HttpAnswer {
    int status = 0; // 0: no answer arrived in time
    QByteArray contentType;
    QByteArray body;
    QByteArray head; // of raw exchanges: the status line and the headers
};

// Encodes fields the way the client does: UTF-8, unreserved bytes as they are, "+" for a space.
QByteArray encodeForm(const FormFields& fields);

// One request through QNetworkAccessManager to 127.0.0.1:port,
// waiting a bounded time for the answer.
HttpAnswer httpGet(quint16 port, const QString& path);
HttpAnswer httpPost(quint16 port, const QString& path, const QByteArray& body);
inline HttpAnswer postForm(quint16 port, const QString& path, const FormFields& fields) {
    return httpPost(port, path, encodeForm(fields));
}

// A request of the pupils' page: `body` POSTed to /zachet/v1/pupil/NAME as its script sends it;
// the JSON object answered, and its status in *status.
QJsonObject pupilPost(quint16 port, const QString& name, const QJsonObject& body, int* status);

// Sends raw request bytes over a fresh connection and reads the answer's status and body.
HttpAnswer rawExchange(quint16 port, const QByteArray& request);

// The same to another address of loopback's, such as 127.0.0.2.
HttpAnswer rawExchangeAt(const QString& host, quint16 port, const QByteArray& request);

// The same to 127.0.0.1 from another address of loopback's, such as 127.0.0.2, as a client on
// another machine would come.
HttpAnswer rawExchangeFrom(const QString& source, quint16 port, const QByteArray& request);

// Sends each request over its own connection, all at once, and waits for every answer: for the
// same instance or several. An answer that did not arrive in time has status 0.
QList<HttpAnswer> rawExchangeAll(const QList<std::pair<quint16, QByteArray>>& requests);

// A GET or POST (of a form) with "Connection: close" and, when given, an Authorization header.
QByteArray rawRequest(const QByteArray& method, const QString& path, const QByteArray& body = {},
                      const QByteArray& authorization = {});
// The value of an Authorization header with HTTP Basic credentials, in UTF-8.
QByteArray basicAuthorization(const QString& name, const QString& password);
// A header's value in a raw exchange's answer; empty when it has none.
QByteArray answerHeader(const HttpAnswer& answer, const QByteArray& name);

// A POST request with "Connection: close", for rawExchange and for many sockets at once.
QByteArray rawPost(const QString& path, const QByteArray& body);

} // namespace plainhttp
