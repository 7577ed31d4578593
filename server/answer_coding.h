#pragma once

#include <QByteArray>
#include <QByteArrayView>

// How a list answer goes out: as it is, or in gzip when the request takes it.
enum class AnswerCoding { Identity, Gzip };

// Whether an Accept-Encoding header's value takes gzip: named (or as x-gzip) or by "*", with a
// weight above zero. An absent header takes only the body as it is.
bool acceptsGzip(QByteArrayView acceptEncoding);

// The body in one gzip member. A list repeats its keys in every row, so even zlib's quickest level
// shrinks it some fifteen times; the test list, made once per revision, takes zlib's default,
// a tenth smaller for twice the time (level 9 would take seven times as long again).
enum class GzipEffort { Quick, Kept };
QByteArray gzipped(QByteArrayView body, GzipEffort effort);
