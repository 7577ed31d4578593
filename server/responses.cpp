/*
 * Turns a text or a JSON body into an HTTP answer; the three-argument json compresses a plain body
 * when the coding is Gzip and hands it to the two-argument one.
 */
#include "responses.h"

#include "answer_coding.h"
#include "storage.h"

using namespace Qt::StringLiterals;
using Status = QHttpServerResponse::StatusCode;

QHttpServerResponse text(const QString& message, Status status) {
    return QHttpServerResponse("text/plain; charset=utf-8"_ba, (message + u'\n').toUtf8(), status);
}

// The body must already be in the given coding: this only labels it.
QHttpServerResponse json(QByteArray body, AnswerCoding coding) {
    QHttpServerResponse answer("application/json; charset=utf-8"_ba, std::move(body), Status::Ok);
    if (coding == AnswerCoding::Gzip)
        answer.setHeader("Content-Encoding"_ba, "gzip"_ba);
    // Set on the uncompressed answer too, since a cache may store either one first.
    answer.setHeader("Vary"_ba, "Accept-Encoding"_ba);
    return answer;
}

QHttpServerResponse json(const QByteArray& body, AnswerCoding coding, GzipEffort effort) {
    return json(coding == AnswerCoding::Gzip ? gzipped(body, effort) : body, coding);
}

QHttpServerResponse storageFailure(const Storage& storage) {
    qWarning("storage failure: %s", qUtf8Printable(storage.lastError()));
    return text(u"storage failure"_s, Status::InternalServerError);
}
