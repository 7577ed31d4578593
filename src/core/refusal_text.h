#pragma once

// What a server said with a refusal, when a teacher can read it as it is.

#include <QByteArray>
#include <QString>
#include <optional>

// The text of a refusal's body when it is one short line of Russian in plain text, such as
// «Тест другого учителя: petrova»; empty otherwise, so that an error page, a machine's English or a
// garbled text is never shown.
QString refusalText(const std::optional<QByteArray>& contentType, const QByteArray& body);
