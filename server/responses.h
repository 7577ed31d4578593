#pragma once

// The answers every route of the server gives alike: a line of text, a JSON list in the request's
// coding, and a storage failure.

#include <QByteArray>
#include <QHttpServerResponse>
#include <QString>

enum class AnswerCoding;
enum class GzipEffort;
class Storage;

QHttpServerResponse text(const QString& message, QHttpServerResponse::StatusCode status);
// Vary tells a cache between the client and the server that the same path has two bodies.
QHttpServerResponse json(QByteArray body, AnswerCoding coding);
QHttpServerResponse json(const QByteArray& body, AnswerCoding coding, GzipEffort effort);
// The client never reads this answer; the log keeps the reason for whoever runs the server.
QHttpServerResponse storageFailure(const Storage& storage);
