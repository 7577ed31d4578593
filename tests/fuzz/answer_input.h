#pragma once

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <optional>

// An answer as a fuzz input: the first line is its Content-Type header and the rest its body; an
// input without a line break is a body that came with no header.
struct AnswerInput {
    std::optional<QByteArray> contentType;
    QByteArray body;
};

inline AnswerInput answerInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype lineEnd = bytes.indexOf('\n');
    if (lineEnd < 0)
        return {std::nullopt, bytes};
    return {bytes.first(lineEnd), bytes.sliced(lineEnd + 1)};
}
