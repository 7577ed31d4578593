#include "content_coding.h"

#include <array>
#include <cstdint>
#include <utility>
#include <brotli/decode.h>
#include <zlib.h>
#include <zstd.h>

namespace {

// What each call to a decoding library may write at once, so a sink sees pieces of this size at
// most however much one coded piece inflates.
constexpr std::size_t decodedPieceBytes = std::size_t(128) * 1024;

class DecodedPiece {
public:
    unsigned char* data() { return m_bytes.data(); }
    static constexpr std::size_t size() { return decodedPieceBytes; }
    QByteArrayView first(std::size_t bytes) const {
        return QByteArrayView(m_bytes.data(), qsizetype(bytes));
    }

private:
    std::array<unsigned char, decodedPieceBytes> m_bytes;
};

// gzip (RFC 1952, members one after another) and deflate, which is meant as zlib's format (RFC
// 1950) but sent as a bare deflate stream by some servers: the first two bytes tell them apart.
class ZlibDecoder final : public ContentDecoder {
public:
    explicit ZlibDecoder(bool gzip)
        : m_gzip(gzip) {}
    ~ZlibDecoder() override {
        if (m_started)
            inflateEnd(&m_stream);
    }

    bool decode(QByteArrayView coded, const Sink& sink) override {
        if (coded.isEmpty())
            return true;
        if (m_ended && !m_gzip)
            return fail("bytes past the end of the deflate stream");
        QByteArray joined;
        if (!m_started) {
            // A deflate stream's kind shows in its first two bytes, which may come apart.
            if (!m_gzip && m_head.size() + coded.size() < 2) {
                m_head += coded.toByteArray();
                return true;
            }
            if (!m_head.isEmpty()) {
                joined = std::exchange(m_head, {});
                joined.append(coded);
                coded = joined;
            }
            if (!start(coded))
                return false;
        } else if (m_ended) {
            // Another gzip member follows.
            inflateReset(&m_stream);
            m_ended = false;
        }
        m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(coded.data()));
        m_stream.avail_in = uInt(coded.size());
        return inflateAll(sink);
    }

    bool atEnd() const override { return m_ended; }

private:
    bool start(QByteArrayView coded) {
        int windowBits = 15 + 16; // gzip's header and trailer
        if (!m_gzip) {
            const unsigned first = static_cast<unsigned char>(coded.at(0));
            const unsigned second = static_cast<unsigned char>(coded.at(1));
            const bool zlibHeader = (first & 0x0F) == 8 && (first * 256 + second) % 31 == 0;
            windowBits = zlibHeader ? 15 : -15;
        }
        if (inflateInit2(&m_stream, windowBits) != Z_OK)
            return fail("zlib cannot start");
        m_started = true;
        return true;
    }

    bool inflateAll(const Sink& sink) {
        for (;;) {
            m_stream.next_out = m_piece.data();
            m_stream.avail_out = uInt(m_piece.size());
            const int result = inflate(&m_stream, Z_NO_FLUSH);
            const std::size_t made = m_piece.size() - m_stream.avail_out;
            if (made > 0 && !sink(m_piece.first(made)))
                return false;
            if (result == Z_STREAM_END) {
                m_ended = true;
                if (m_stream.avail_in == 0)
                    return true;
                if (!m_gzip)
                    return fail("bytes past the end of the deflate stream");
                // Another gzip member follows.
                inflateReset(&m_stream);
                m_ended = false;
                continue;
            }
            if (result == Z_BUF_ERROR || (result == Z_OK && m_stream.avail_in == 0 &&
                                          m_stream.avail_out != 0))
                return true; // all taken; more input is needed
            if (result != Z_OK)
                return fail(std::string(m_gzip ? "gzip: " : "deflate: ") +
                            (m_stream.msg ? m_stream.msg : "not this coding"));
        }
    }

    const bool m_gzip;
    bool m_started = false;
    bool m_ended = false;
    QByteArray m_head; // the first byte of a deflate stream, until the second comes
    z_stream m_stream{};
    DecodedPiece m_piece;
};

class BrotliDecoder final : public ContentDecoder {
public:
    BrotliDecoder()
        : m_state(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr)) {}
    ~BrotliDecoder() override { BrotliDecoderDestroyInstance(m_state); }

    bool decode(QByteArrayView coded, const Sink& sink) override {
        if (coded.isEmpty())
            return true;
        if (m_ended)
            return fail("bytes past the end of the br stream");
        auto* in = reinterpret_cast<const std::uint8_t*>(coded.data());
        std::size_t available = std::size_t(coded.size());
        for (;;) {
            std::uint8_t* out = m_piece.data();
            std::size_t room = m_piece.size();
            const BrotliDecoderResult result =
                BrotliDecoderDecompressStream(m_state, &available, &in, &room, &out, nullptr);
            const std::size_t made = m_piece.size() - room;
            if (made > 0 && !sink(m_piece.first(made)))
                return false;
            switch (result) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                m_ended = true;
                return available == 0 || fail("bytes past the end of the br stream");
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
                return true;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                continue;
            case BROTLI_DECODER_RESULT_ERROR:
                break;
            }
            return fail(std::string("br: ") +
                        BrotliDecoderErrorString(BrotliDecoderGetErrorCode(m_state)));
        }
    }

    bool atEnd() const override { return m_ended; }

private:
    BrotliDecoderState* m_state;
    bool m_ended = false;
    DecodedPiece m_piece;
};

// zstd frames, one after another, with a window of 8 MiB at most, as the zstd content coding
// allows (RFC 9659): a frame's header cannot make the client set aside more.
class ZstdDecoder final : public ContentDecoder {
public:
    ZstdDecoder()
        : m_stream(ZSTD_createDStream()) {
        ZSTD_DCtx_setParameter(m_stream, ZSTD_d_windowLogMax, 23);
    }
    ~ZstdDecoder() override { ZSTD_freeDStream(m_stream); }

    bool decode(QByteArrayView coded, const Sink& sink) override {
        if (coded.isEmpty())
            return true;
        ZSTD_inBuffer in{coded.data(), std::size_t(coded.size()), 0};
        for (;;) {
            ZSTD_outBuffer out{m_piece.data(), m_piece.size(), 0};
            const std::size_t result = ZSTD_decompressStream(m_stream, &out, &in);
            if (ZSTD_isError(result))
                return fail(std::string("zstd: ") + ZSTD_getErrorName(result));
            if (out.pos > 0 && !sink(m_piece.first(out.pos)))
                return false;
            m_ended = result == 0;
            // A full piece may leave decoded bytes inside the decoder.
            if (in.pos == in.size && out.pos < out.size)
                return true;
        }
    }

    bool atEnd() const override { return m_ended; }

private:
    ZSTD_DStream* m_stream;
    bool m_ended = false;
    DecodedPiece m_piece;
};

struct Coding {
    const char* name;
    std::unique_ptr<ContentDecoder> (*make)();
};

// The codings known, in the order a request offers them.
const Coding codings[] = {
    {"gzip", [] { return std::unique_ptr<ContentDecoder>(new ZlibDecoder(true)); }},
    {"deflate", [] { return std::unique_ptr<ContentDecoder>(new ZlibDecoder(false)); }},
    {"br", [] { return std::unique_ptr<ContentDecoder>(new BrotliDecoder); }},
    {"zstd", [] { return std::unique_ptr<ContentDecoder>(new ZstdDecoder); }},
};

} // namespace

bool ContentDecoder::fail(std::string reason) {
    m_failure = std::move(reason);
    return false;
}

std::unique_ptr<ContentDecoder> contentDecoder(QByteArrayView coding) {
    // "x-gzip" is gzip's old name, which a recipient takes as gzip (RFC 9110).
    const QByteArrayView name = coding.compare("x-gzip", Qt::CaseInsensitive) == 0 ? "gzip" : coding;
    for (const Coding& known : codings) {
        if (name.compare(known.name, Qt::CaseInsensitive) == 0)
            return known.make();
    }
    return nullptr;
}

QByteArray acceptedContentCodings() {
    QByteArray value;
    for (const Coding& known : codings) {
        if (!value.isEmpty())
            value += ", ";
        value += known.name;
    }
    return value;
}
