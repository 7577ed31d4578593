// The client's HTTP answer reader on the bytes of a connection, fed in pieces of sizes drawn from
// the input's first byte and again all at once, then closed: how the bytes were split must not
// change what was read.
#include "http_answer_reader.h"

#include <cstddef>
#include <cstdint>

namespace {

struct Reading {
    HttpAnswerReader::State state;
    int status;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    bool operator==(const Reading&) const = default;
};

Reading read(const QByteArray& bytes, std::uint32_t seed) {
    HttpAnswerReader reader;
    qsizetype at = 0;
    while (at < bytes.size() && reader.state() == HttpAnswerReader::State::Reading) {
        // A small generator (xorshift) picks the next piece: one byte up to a few hundred.
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        const qsizetype piece = seed == 0 ? bytes.size() : 1 + qsizetype(seed % 300);
        reader.feed(bytes.sliced(at, qMin(piece, bytes.size() - at)));
        at += piece;
    }
    if (reader.state() == HttpAnswerReader::State::Reading)
        reader.finishAtClose();
    // What a failed answer had read before it failed is never used.
    if (reader.state() != HttpAnswerReader::State::Done)
        return {reader.state(), 0, {}, {}};
    Reading reading{reader.state(), reader.status(), {}, reader.takeBody().take()};
    for (const HttpAnswerReader::Header& header : reader.headers())
        reading.headers.append({header.name, header.value});
    return reading;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    if (read(bytes, data[0] * 2654435761u + 1) != read(bytes, 0))
        __builtin_trap();
    return 0;
}
