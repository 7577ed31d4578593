#include "http_answer_reader.h"

#include "content_coding.h"
#include "errors.h"
#include "http_syntax.h"
#include "memory_trim.h"

#include <algorithm>

namespace {

// The blocks of a body whose length is not known in advance grow with what has come, from a
// size a small answer fits in to one at which a 200 MiB body makes some fifty of them: no block
// is ever copied to grow, and a small answer does not hold megabytes of room.
constexpr qsizetype firstBodyBlockBytes = qsizetype(64) * 1024;
constexpr qsizetype bodyBlockBytes = qsizetype(4) * 1024 * 1024;

// A chunk's size line with its extensions: a server's are a few bytes.
constexpr qsizetype maxChunkSizeLineBytes = 1024;

// The end of the line that starts at `from`: the index of its "\n", or -1.
qsizetype lineEnd(const QByteArray& bytes, qsizetype from) {
    return bytes.indexOf('\n', from);
}

// A CR that is not the first half of a CRLF.
bool hasBareCarriageReturn(QByteArrayView bytes) {
    for (qsizetype at = bytes.indexOf('\r'); at >= 0; at = bytes.indexOf('\r', at + 1)) {
        if (at + 1 == bytes.size() || bytes.at(at + 1) != '\n')
            return true;
    }
    return false;
}

QByteArray withoutCarriageReturn(QByteArray line) {
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

std::string limitText(qsizetype bytes) {
    return std::to_string(bytes / (1024 * 1024)) + " MiB";
}

// The status code of a status line "HTTP/1.x NNN reason", or -1 when it is not one.
int statusOf(const QByteArray& line) {
    if (!line.startsWith("HTTP/"))
        return -1;
    const qsizetype space = line.indexOf(' ');
    if (space < 0 || line.size() < space + 4)
        return -1;
    int status = 0;
    for (qsizetype i = space + 1; i < space + 4; ++i) {
        const char c = line.at(i);
        if (c < '0' || c > '9')
            return -1;
        status = status * 10 + (c - '0');
    }
    if (line.size() > space + 4 && line.at(space + 4) != ' ')
        return -1;
    return status;
}

// A Content-Length value: decimal digits alone, or none.
std::optional<qsizetype> lengthOf(const QByteArray& value) {
    if (value.isEmpty() || value.size() > 18)
        return std::nullopt;
    qsizetype length = 0;
    for (const char c : value) {
        if (c < '0' || c > '9')
            return std::nullopt;
        length = length * 10 + (c - '0');
    }
    return length;
}

std::string tooLargeDecoded() {
    return "the answer is larger than " + limitText(maxAnswerBodyBytes) + " decoded";
}

const char endsBeforeItsCoding[] = "the answer ends before its content coding does";

// What a gzip body says it inflates to: its last four bytes hold the decoded size (modulo 4 GiB)
// of its last member, which is all of it as a server sends it. A hint for the room to set aside,
// at most the limit; a false one costs a copy at the end, never more memory than the limit.
qsizetype gzipDecodedSizeHint(const QList<QByteArray>& blocks) {
    QByteArray tail;
    for (qsizetype i = blocks.size() - 1; i >= 0 && tail.size() < 4; --i)
        tail.prepend(blocks.at(i).right(4 - tail.size()));
    if (tail.size() < 4)
        return 0;
    const auto byte = [&tail](int i) { return quint32(static_cast<unsigned char>(tail.at(i))); };
    const quint32 size = byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
    return std::min(qsizetype(size), maxAnswerBodyBytes);
}

} // namespace

AnswerBody::Held& AnswerBody::held() {
    if (!m_held)
        m_held = std::make_shared<Held>();
    return *m_held;
}

void AnswerBody::reserve(qsizetype bytes) {
    QList<QByteArray>& blocks = held().blocks;
    if (!blocks.isEmpty() || bytes <= 0)
        return;
    QByteArray block;
    block.reserve(bytes + slackBytes);
    blocks.append(std::move(block));
}

void AnswerBody::append(QByteArrayView piece) {
    if (piece.isEmpty())
        return;
    Held& body = held();
    QList<QByteArray>& blocks = body.blocks;
    body.size += piece.size();
    if (!blocks.isEmpty()) {
        QByteArray& last = blocks.last();
        if (last.capacity() - last.size() >= piece.size()) {
            last.append(piece);
            return;
        }
    }
    QByteArray block;
    block.reserve(
        std::max(piece.size(), std::clamp(body.size, firstBodyBlockBytes, bodyBlockBytes)));
    block.append(piece);
    blocks.append(std::move(block));
}

QByteArray AnswerBody::take() {
    if (!m_held)
        return {};
    Held taken = std::exchange(*m_held, {});
    QList<QByteArray> blocks = std::move(taken.blocks);
    if (!taken.coding.isEmpty())
        return decodeAll(std::move(blocks), taken.coding, taken.source);
    if (blocks.size() <= 1)
        return blocks.isEmpty() ? QByteArray() : std::move(blocks.first());
    qsizetype size = 0;
    for (const QByteArray& block : blocks)
        size += block.size();
    QByteArray whole;
    whole.reserve(size + slackBytes);
    // Each block goes as soon as it is copied: the body is held about once, not twice.
    for (QByteArray& block : blocks)
        whole.append(std::exchange(block, {}));
    return whole;
}

QByteArray AnswerBody::decodeAll(QList<QByteArray> blocks, const QByteArray& coding,
                                 const std::string& source) {
    const auto failure = [&source](const std::string& reason) {
        return RequestError(source.empty() ? reason : source + ": " + reason);
    };
    const std::unique_ptr<ContentDecoder> decoder = contentDecoder(coding);
    if (!decoder)
        throw failure("content coding \"" + coding.toStdString() + "\" is not supported");
    // The decoded bytes go into blocks of their own, which are handed back to the system when
    // freed, and each coded block goes once it is inflated: the coded and the decoded body are
    // never held whole together, and a body that inflates past the limit holds the limit at most.
    keepLargeBlocksApart();
    AnswerBody decoded;
    if (coding.compare("gzip", Qt::CaseInsensitive) == 0 ||
        coding.compare("x-gzip", Qt::CaseInsensitive) == 0)
        decoded.reserve(gzipDecodedSizeHint(blocks));
    bool any = false;
    bool tooLarge = false;
    const auto sink = [&decoded, &tooLarge](QByteArrayView bytes) {
        tooLarge = bytes.size() > maxAnswerBodyBytes - decoded.size();
        if (!tooLarge)
            decoded.append(bytes);
        return !tooLarge;
    };
    for (QByteArray& block : blocks) {
        const QByteArray piece = std::exchange(block, {});
        any = any || !piece.isEmpty();
        if (!decoder->decode(piece, sink))
            throw failure(tooLarge ? tooLargeDecoded() : "content coding " + decoder->failure());
    }
    // An empty body holds nothing to decode, whatever coding it names.
    if (any && !decoder->atEnd())
        throw failure(endsBeforeItsCoding);
    return decoded.take();
}

HttpAnswerReader::HttpAnswerReader(Decoding decoding)
    : m_decoding(decoding) {}
HttpAnswerReader::HttpAnswerReader(HttpAnswerReader&&) noexcept = default;
HttpAnswerReader& HttpAnswerReader::operator=(HttpAnswerReader&&) noexcept = default;
HttpAnswerReader::~HttpAnswerReader() = default;

HttpAnswerReader::State HttpAnswerReader::feed(const QByteArray& bytes) {
    if (m_state != State::Reading)
        return m_state;
    m_pending.append(bytes);
    for (;;) {
        bool progressed = false;
        switch (m_step) {
        case Step::Head:
            progressed = readHead();
            break;
        case Step::FixedBody:
            progressed = readFixedBody();
            break;
        case Step::ChunkSize:
            progressed = readChunkSize();
            break;
        case Step::ChunkData:
            progressed = readChunkData();
            break;
        case Step::ChunkDataEnd:
            progressed = readChunkDataEnd();
            break;
        case Step::Trailer:
            progressed = readTrailer();
            break;
        case Step::BodyToClose:
            progressed = appendBody(std::exchange(m_pending, {})) && false;
            break;
        }
        if (m_state != State::Reading || !progressed)
            return m_state;
    }
}

HttpAnswerReader::State HttpAnswerReader::finishAtClose() {
    if (m_state != State::Reading)
        return m_state;
    if (m_step != Step::BodyToClose)
        return fail(m_step == Step::Head ? "the connection closed before an answer"
                                         : "the connection closed before the whole answer");
    finishBody();
    return m_state;
}

std::optional<QByteArray> HttpAnswerReader::header(const char* name) const {
    for (const Header& header : m_headers) {
        if (header.name.compare(name, Qt::CaseInsensitive) == 0)
            return header.value;
    }
    return std::nullopt;
}

AnswerBody HttpAnswerReader::takeBody() {
    return std::exchange(m_body, {});
}

HttpAnswerReader::State HttpAnswerReader::fail(std::string reason) {
    m_state = State::Failed;
    m_failure = std::move(reason);
    m_pending = {};
    m_body = {};
    return m_state;
}

// Line ends. A CR ends a line only with the LF after it: a bare CR, which some readers take as
// a line's end and others as a byte of the line, fails the answer wherever it stands. A bare LF
// ends a line of the head or of the trailer, as RFC 9112 §2.2 lets a recipient: a reader that
// does not take it so refuses the answer (no field value may hold an LF) rather than reading
// other headers from it, and the trailer comes after the body. The lines that place the body's
// edges, a chunk's size line and the CRLF after its data, must end in CRLF.
bool HttpAnswerReader::readHead() {
    // The head ends at its first empty line.
    qsizetype start = 0;
    qsizetype end = -1;
    for (;;) {
        const qsizetype newline = lineEnd(m_pending, start);
        if (newline < 0)
            break;
        const qsizetype length = newline - start;
        if (hasBareCarriageReturn(QByteArrayView(m_pending).sliced(start, length + 1))) {
            fail("a bare CR in the answer's head");
            return false;
        }
        if (length == 0 || (length == 1 && m_pending.at(start) == '\r')) {
            end = newline + 1;
            break;
        }
        start = newline + 1;
    }
    if (end < 0) {
        if (m_pending.size() > maxAnswerHeadBytes)
            fail("the answer's head is larger than " + limitText(maxAnswerHeadBytes));
        return false;
    }
    if (end > maxAnswerHeadBytes) {
        fail("the answer's head is larger than " + limitText(maxAnswerHeadBytes));
        return false;
    }

    const QList<QByteArray> lines = m_pending.first(end).split('\n');
    m_pending.remove(0, end);
    const int status = statusOf(withoutCarriageReturn(lines.first()));
    if (status < 0) {
        fail("not an HTTP answer");
        return false;
    }
    m_status = status;
    m_headers.clear();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = withoutCarriageReturn(lines.at(i));
        if (line.isEmpty())
            continue; // the head's end
        // A line folded onto the one before (obs-fold) is joined to it by some readers and taken
        // as a header of its own by others.
        if (line.startsWith(' ') || line.startsWith('\t')) {
            fail("a folded header line in the answer's head");
            return false;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon < 0 || !isHttpToken(QByteArrayView(line).first(colon))) {
            fail("a header line that is not a name, \":\" and a value");
            return false;
        }
        m_headers.append(Header{line.first(colon), line.mid(colon + 1).trimmed()});
    }
    // Interim answers come before the real one; 101 would switch protocols, which is never asked.
    if (status >= 100 && status < 200 && status != 101)
        return true;
    return startBody();
}

bool HttpAnswerReader::startBody() {
    if (m_status == 101 || m_status == 204 || m_status == 304 ||
        (m_status >= 100 && m_status < 200)) {
        m_state = State::Done;
        return false;
    }
    // Every Transfer-Encoding header is one list; with one, any Content-Length is ignored (RFC
    // 9112 §6.3). What the length would have read past the chunks is never read as another
    // answer either: a connection carries one request and is dropped after its answer.
    QList<QByteArray> transferValues;
    for (const Header& header : m_headers) {
        if (header.name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0)
            transferValues.append(header.value);
    }
    if (!transferValues.isEmpty()) {
        const TransferCodings transfer = transferCodingsOf(transferValues);
        if (!transfer.problem.empty()) {
            fail(transfer.problem);
            return false;
        }
        if (!startDecoding(transfer.before))
            return false;
        m_step = Step::ChunkSize;
        return true;
    }
    if (!startDecoding({}))
        return false;
    std::optional<qsizetype> length;
    for (const Header& header : m_headers) {
        if (header.name.compare("Content-Length", Qt::CaseInsensitive) != 0)
            continue;
        const auto value = lengthOf(header.value);
        if (!value || (length && *length != *value)) {
            fail("bad Content-Length");
            return false;
        }
        length = value;
    }
    if (!length) {
        m_step = Step::BodyToClose;
        return true;
    }
    if (*length > maxAnswerBodyBytes) {
        fail("the answer is larger than " + limitText(maxAnswerBodyBytes));
        return false;
    }
    m_remaining = *length;
    // Without a coding, or with one left to the body's taker, the length is that of the blocks.
    if (!m_decoder)
        m_body.reserve(*length);
    m_step = Step::FixedBody;
    return true;
}

bool HttpAnswerReader::readFixedBody() {
    if (m_remaining == 0) {
        finishBody();
        return false;
    }
    if (m_pending.isEmpty())
        return false;
    if (m_pending.size() <= m_remaining) {
        m_remaining -= m_pending.size();
        return appendBody(std::exchange(m_pending, {}));
    }
    const qsizetype take = m_remaining;
    m_remaining = 0;
    return appendBody(m_pending.first(take));
}

bool HttpAnswerReader::readChunkSize() {
    const qsizetype newline = lineEnd(m_pending, 0);
    if (newline < 0) {
        if (m_pending.size() > maxChunkSizeLineBytes)
            fail("bad chunk size line: longer than " + std::to_string(maxChunkSizeLineBytes) +
                 " bytes");
        return false;
    }
    if (newline == 0 || m_pending.at(newline - 1) != '\r') {
        fail("bad chunk size line: not ended by CRLF");
        return false;
    }
    const ChunkSizeLine line = chunkSizeLineOf(QByteArrayView(m_pending).first(newline - 1));
    m_pending.remove(0, newline + 1);
    if (!line.problem.empty()) {
        fail("bad chunk size line: " + line.problem);
        return false;
    }
    if (line.size > maxAnswerBodyBytes - m_codedBytes) {
        fail("the answer is larger than " + limitText(maxAnswerBodyBytes));
        return false;
    }
    m_remaining = qsizetype(line.size);
    m_step = line.size == 0 ? Step::Trailer : Step::ChunkData;
    return true;
}

bool HttpAnswerReader::readChunkData() {
    if (m_pending.isEmpty())
        return false;
    if (m_pending.size() <= m_remaining) {
        m_remaining -= m_pending.size();
        if (!appendBody(std::exchange(m_pending, {})))
            return false;
    } else {
        const QByteArray piece = m_pending.first(m_remaining);
        m_pending.remove(0, m_remaining);
        m_remaining = 0;
        if (!appendBody(piece))
            return false;
    }
    if (m_remaining == 0)
        m_step = Step::ChunkDataEnd;
    return true;
}

bool HttpAnswerReader::readChunkDataEnd() {
    if (m_pending.size() < 2) {
        if (!m_pending.isEmpty() && m_pending.at(0) != '\r')
            fail("bad chunk end");
        return false;
    }
    if (!m_pending.startsWith("\r\n")) {
        fail("bad chunk end");
        return false;
    }
    m_pending.remove(0, 2);
    m_step = Step::ChunkSize;
    return true;
}

bool HttpAnswerReader::readTrailer() {
    for (;;) {
        const qsizetype newline = lineEnd(m_pending, 0);
        if (newline < 0) {
            if (m_pending.size() > maxAnswerHeadBytes)
                fail("the answer's trailer is larger than " + limitText(maxAnswerHeadBytes));
            return false;
        }
        const QByteArray line = m_pending.first(newline + 1);
        m_pending.remove(0, newline + 1);
        if (hasBareCarriageReturn(line)) {
            fail("a bare CR in the answer's trailer");
            return false;
        }
        const bool last = withoutCarriageReturn(line.chopped(1)).isEmpty();
        if (last) {
            finishBody();
            return false;
        }
    }
}

bool HttpAnswerReader::appendBody(QByteArray piece) {
    if (piece.size() > maxAnswerBodyBytes - m_codedBytes) {
        fail("the answer is larger than " + limitText(maxAnswerBodyBytes));
        return false;
    }
    m_codedBytes += piece.size();
    if (!m_decoder) {
        m_body.append(piece);
        return true;
    }
    bool tooLarge = false;
    const bool decoded = m_decoder->decode(piece, [this, &tooLarge](QByteArrayView bytes) {
        tooLarge = bytes.size() > maxAnswerBodyBytes - m_body.size();
        if (!tooLarge)
            m_body.append(bytes);
        return !tooLarge;
    });
    if (decoded)
        return true;
    fail(tooLarge ? tooLargeDecoded() : "content coding " + m_decoder->failure());
    return false;
}

bool HttpAnswerReader::startDecoding(const QList<QByteArray>& transferCodings) {
    // Codings are listed in the order they were applied, in one header or several; the content
    // codings come first, a transfer coding over them.
    QByteArray named;
    QList<QByteArray> codings;
    for (const Header& header : m_headers) {
        if (header.name.compare("Content-Encoding", Qt::CaseInsensitive) != 0)
            continue;
        named += (named.isEmpty() ? "" : ", ") + header.value;
        for (const QByteArray& coding : header.value.split(',')) {
            const QByteArray name = coding.trimmed();
            if (!name.isEmpty() && name.compare("identity", Qt::CaseInsensitive) != 0)
                codings.append(name);
        }
    }
    if (!transferCodings.isEmpty() && !codings.isEmpty()) {
        fail("transfer coding \"" + transferCodings.join(", ").toStdString() +
             "\" over content coding \"" + named.toStdString() + "\" is not supported");
        return false;
    }
    if (!transferCodings.isEmpty()) {
        named = transferCodings.join(", ");
        codings = transferCodings;
    }
    if (codings.isEmpty())
        return true;
    std::unique_ptr<ContentDecoder> decoder;
    if (codings.size() == 1)
        decoder = contentDecoder(codings.first());
    if (!decoder) {
        fail((transferCodings.isEmpty() ? "content coding \"" : "transfer coding \"") +
             named.toStdString() + "\" is not supported");
        return false;
    }
    if (m_decoding == Decoding::WhenTaken)
        m_body.setCoding(codings.first());
    else
        m_decoder = std::move(decoder);
    return true;
}

void HttpAnswerReader::finishBody() {
    // An empty body holds nothing to decode, whatever coding it names.
    if (m_decoder && m_codedBytes > 0 && !m_decoder->atEnd()) {
        fail(endsBeforeItsCoding);
        return;
    }
    m_state = State::Done;
}
