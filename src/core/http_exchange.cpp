#include "http_exchange.h"

#include "errors.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <memory>
#include <qcoro/qcoronetworkreply.h>

namespace {

constexpr int maxRedirects = 5;

// The answer's objects go with deleteLater: the coroutine resumes inside the
// reply's finished signal, where deleting the reply at once is not allowed.
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

// Errors Qt reports for an answer that did arrive, by its status, are not failures;
// only those of the network and of the protocol itself are.
bool isTransportFailure(QNetworkReply::NetworkError error) {
    const int code = int(error);
    return (code >= 1 && code <= 199) || (code >= 301 && code <= 399);
}

QCoro::Task<HttpAnswer> exchange(QNetworkRequest request, std::optional<QByteArray> formBody) {
    std::unique_ptr<QNetworkAccessManager, DeleteLater> manager(new QNetworkAccessManager);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(maxRedirects);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setTransferTimeout(0);

    std::unique_ptr<QNetworkReply, DeleteLater> reply(formBody ? manager->post(request, *formBody)
                                                               : manager->get(request));
    co_await reply.get();

    const QString where = request.url().toDisplayString();
    if (isTransportFailure(reply->error()))
        throw RequestError(where.toStdString() + ": " + reply->errorString().toStdString());
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw RequestError(where.toStdString() + ": no answer");
    if (status.toInt() < 100)
        throw RequestError(where.toStdString() + ": status " + std::to_string(status.toInt()));

    HttpAnswer answer;
    answer.status = status.toInt();
    if (reply->hasRawHeader("Content-Type"))
        answer.contentType = reply->rawHeader("Content-Type");
    answer.body = reply->readAll();
    co_return answer;
}

} // namespace

QCoro::Task<HttpAnswer> httpGet(QUrl url) {
    return exchange(QNetworkRequest(url), std::nullopt);
}

QCoro::Task<HttpAnswer> httpPost(QUrl url, QByteArray formBody) {
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded; charset=utf-8"));
    return exchange(std::move(request), std::move(formBody));
}
