#pragma once

#include "http_answer_reader.h"

#include <QByteArray>
#include <QUrl>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

// A whole answer, read into memory. The status is kept for the log only. The body is joined
// into one block by whoever takes it (AnswerBody::take), best on a worker thread.
struct HttpAnswer {
    int status = 0;
    std::optional<QByteArray> contentType;
    AnswerBody body;
};

// One exchange on a connection of its own, following at most five redirects in
// a row, with no time limit unless `limit` is given (for each connection of the chain).
// Any status from 100 up is an answer, error pages included; throws RequestError when
// no answer could be had or read in time.
QCoro::Task<HttpAnswer> httpGet(QUrl url, std::optional<std::chrono::milliseconds> limit = {});
QCoro::Task<HttpAnswer> httpPost(QUrl url, QByteArray formBody,
                                 std::optional<std::chrono::milliseconds> limit = {});
