// The client's HTTP exchange below AppLogic: the answer reader fed bytes without a socket (how a
// body is delimited, its content coding, the size limit), and the exchange against a scripted
// server on 127.0.0.1 (what a redirect makes of a POST, the codings offered).
#include "errors.h"
#include "event_wait.h"
#include "http_answer_reader.h"
#include "http_exchange.h"
#include "scripted_server.h"
#include "settle.h"

#include <QFile>
#include <QTest>
#include <brotli/encode.h>
#include <cstring>
#include <zlib.h>
#include <zstd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Typed as qsizetype so that products such as 256 * mib are worked out in Qt's size type and not
// in int.
constexpr qsizetype mib = qsizetype(1024) * 1024;

// Feeds the answer in pieces of at most `piece` bytes (all at once for 0), then the connection's
// end if the answer still reads.
HttpAnswerReader
readWhole(const QByteArray& bytes, qsizetype piece = 0,
          HttpAnswerReader::Decoding decoding = HttpAnswerReader::Decoding::AsRead) {
    // The decoding mode is fixed when the reader is made: AsRead undoes a content coding while the
    // bytes are fed, WhenTaken leaves it to the body's take().
    HttpAnswerReader reader(decoding);
    // The loop stops once the reader leaves Reading, so pieces after the answer's end or its
    // failure are not fed. For ten bytes and a piece of 3 the offsets are 0, 3, 6 and 9, and mid()
    // cuts the last piece to one byte. For 0 the step is the whole size, which gives a single
    // round.
    for (qsizetype at = 0; at < bytes.size() && reader.state() == HttpAnswerReader::State::Reading;
         at += piece ? piece : bytes.size())
        reader.feed(bytes.mid(at, piece ? piece : bytes.size()));
    // The close is reported only to a reader that still waits: it ends a body that nothing else
    // delimits, and gives a verdict on an answer that stops too early. A reader that is Done or
    // Failed keeps its state.
    if (reader.state() == HttpAnswerReader::State::Reading)
        reader.finishAtClose();
    return reader;
}

// Each coding by its own library's encoder, independent of the client's decoders: `plain`
// repeated `times`, streamed, so a large body is never held whole. "deflate-raw" is a bare
// deflate stream, which some servers send for deflate; "zstd-16m" zstd with a 16 MiB window.
QByteArray encoded(const QByteArray& coding, const QByteArray& plain, int times = 1) {
    // `times` must be at least 1, since the last repetition is the one that finishes the stream;
    // with 0 no encoder call is made and the result is empty.
    QByteArray coded;
    // One output buffer serves every encoder call. It may start uninitialized because only the
    // bytes a call has written are appended to `coded`.
    QByteArray out(64 * 1024, Qt::Uninitialized);
    if (coding == "br") {
        BrotliEncoderState* state = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
        // Brotli's quality runs from 0 to 11. A low one keeps the 768 MiB of the bomb tests quick
        // to code, and their result must still stay under 4 MiB.
        BrotliEncoderSetParameter(state, BROTLI_PARAM_QUALITY, 1);
        for (int i = 0; i < times; ++i) {
            // The encoder moves `in` and `available` forward as it reads, so both are set anew for
            // each repetition of `plain`.
            auto* in = reinterpret_cast<const std::uint8_t*>(plain.constData());
            std::size_t available = std::size_t(plain.size());
            // Only the last repetition finishes the stream; the earlier ones leave it open, so
            // that all of them form one coded body. With times = 1 the first round is also the
            // last.
            const BrotliEncoderOperation operation =
                i + 1 == times ? BROTLI_OPERATION_FINISH : BROTLI_OPERATION_PROCESS;
            // A call may stop because the output buffer is full, so it is repeated while input is
            // left, output is pending or the finish is not complete. Testing at the end lets an
            // empty `plain` still get its finishing call.
            do {
                auto* next = reinterpret_cast<std::uint8_t*>(out.data());
                std::size_t room = std::size_t(out.size());
                BrotliEncoderCompressStream(state, operation, &available, &in, &room, &next,
                                            nullptr);
                // The encoder lowers `room` by what it wrote: of 65536 bytes with 65000 left, 536
                // are appended.
                coded.append(out.constData(), out.size() - qsizetype(room));
            } while (available > 0 || BrotliEncoderHasMoreOutput(state) ||
                     (operation == BROTLI_OPERATION_FINISH && !BrotliEncoderIsFinished(state)));
        }
        BrotliEncoderDestroyInstance(state);
    } else if (coding.startsWith("zstd")) {
        // Takes both "zstd" and "zstd-16m"; the two differ only in the window set below.
        ZSTD_CCtx* context = ZSTD_createCCtx();
        // The window is given as a power of two: 2^24 bytes are 16 MiB.
        if (coding == "zstd-16m")
            ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, 24);
        for (int i = 0; i < times; ++i) {
            ZSTD_inBuffer in{plain.constData(), std::size_t(plain.size()), 0};
            // When the first call already ends the frame, zstd knows the whole size and may shrink
            // the window to fit it. The failure row for a large window therefore codes its text
            // twice: the first call is ZSTD_e_continue, the size stays unknown, and the frame's
            // header keeps the 16 MiB.
            const ZSTD_EndDirective end = i + 1 == times ? ZSTD_e_end : ZSTD_e_continue;
            std::size_t left = 0;
            // For ZSTD_e_end the returned value is what remains to be flushed, and 0 means the
            // frame is complete. For ZSTD_e_continue it says nothing about being done, so there
            // only the input read to its end counts.
            do {
                ZSTD_outBuffer room{out.data(), std::size_t(out.size()), 0};
                left = ZSTD_compressStream2(context, &room, &in, end);
                coded.append(out.constData(), qsizetype(room.pos));
            } while (in.pos < in.size || (end == ZSTD_e_end && left != 0));
        }
        ZSTD_freeCCtx(context);
    } else {
        // zlib chooses the wrapper by this number: 15 + 16 writes a gzip header and trailer, 15
        // the zlib ones, and -15 a bare deflate stream. Any name not matched before, "deflate-raw"
        // among them, ends in the last case.
        const int windowBits = coding == "gzip" ? 15 + 16 : coding == "deflate" ? 15 : -15;
        z_stream stream{};
        deflateInit2(&stream, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
        for (int i = 0; i < times; ++i) {
            // zlib declares next_in without const, though deflate() only reads from it; the cast
            // leaves `plain` untouched.
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.constData()));
            stream.avail_in = uInt(plain.size());
            const int flush = i + 1 == times ? Z_FINISH : Z_NO_FLUSH;
            int result = Z_OK;
            // With Z_NO_FLUSH the round ends once the input is read, and output zlib still holds
            // comes with a later call. With Z_FINISH the call is repeated until Z_STREAM_END, as
            // one buffer may be too small for the rest and the trailer.
            do {
                stream.next_out = reinterpret_cast<Bytef*>(out.data());
                stream.avail_out = uInt(out.size());
                result = deflate(&stream, flush);
                coded.append(out.constData(), out.size() - qsizetype(stream.avail_out));
            } while (stream.avail_in > 0 || (flush == Z_FINISH && result != Z_STREAM_END));
        }
        deflateEnd(&stream);
    }
    return coded;
}

// The length is that of the body as passed in, already coded or cut. A body cut short is thus
// still complete for HTTP, and only its content coding can notice.
QByteArray withLength(const QByteArray& coding, const QByteArray& body) {
    return "HTTP/1.1 200 OK\r\nContent-Encoding: " + coding +
           "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// Chunks of 7 bytes, so chunk edges fall inside every part of a coding.
QByteArray inChunks(const QByteArray& coding, const QByteArray& body) {
    // The header's name and the space after its colon matter: codingsUndoneWhenTaken finds the
    // coding by searching for exactly "Content-Encoding: ".
    QByteArray answer =
        "HTTP/1.1 200 OK\r\nContent-Encoding: " + coding + "\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Sizes are written in hex and taken from the piece itself, since the last one may be shorter:
    // 16 bytes become chunks of 7, 7 and 2. An empty body gives only the closing zero chunk.
    for (qsizetype at = 0; at < body.size(); at += 7)
        answer +=
            QByteArray::number(body.mid(at, 7).size(), 16) + "\r\n" + body.mid(at, 7) + "\r\n";
    return answer + "0\r\n\r\n";
}

// A figure of /proc/self/status in KiB: VmRSS, the memory held now, or VmHWM, its peak.
qint64 residentKiB(const QByteArray& field) {
    QFile status(u"/proc/self/status"_s);
    // -1 stands for a figure that could not be read, whether the file does not open or no line has
    // the field.
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // A line looks like "VmRSS:    12345 kB". The colon is part of the match, so that a longer
        // name with the same start is not taken; after it the blanks are trimmed and the first
        // word is the number.
        if (line.startsWith(QByteArray(field + ':')))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Sets the peak to the memory held now, so that VmHWM tells what came after.
void resetResidentPeak() {
    // Writing 5 to clear_refs makes Linux reset the peak resident size. QFile may buffer the
    // write, but closes at the end of this function, so the reset is done before the caller goes
    // on. If the file does not open, the old peak stays, which can only make a measured growth
    // look larger.
    QFile clear(u"/proc/self/clear_refs"_s);
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// A JSON list of some 1.2 MB that does not repeat, so that it decodes in many pieces.
QByteArray sampleList() {
    QByteArray list = "[";
    // The running number makes every entry differ, and the grades go round 2, 3, 4, 5. The comma
    // comes before each entry but the first, so the list stays valid JSON. The Cyrillic letters
    // take two bytes each in UTF-8, so a decoder's output pieces may also end inside a letter.
    for (int i = 0; i < 40'000; ++i)
        list += (i ? "," : "") +
                u"{\"user\":\"Ученик %1\",\"grade\":\"%2\"}"_s.arg(i).arg(i % 4 + 2).toUtf8();
    return list + ']';
}

} // namespace

// Qt Test runs each private slot as a test, and a slot named like another with _data added
// supplies its rows: the test runs once per row and reads the columns by name through QFETCH. The
// first tests drive HttpAnswerReader directly, through readWhole() or feed(); the later ones send
// real requests with httpGet() and httpPost() and check both the outcome and what the
// ScriptedServer received. Each test makes its own reader or servers, so the rows share no state
// through the class.
class HttpExchangeTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Two lengths that disagree leave the body's end unknown: the answer fails rather than
    // taking either.
    void bodyLength_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArray>("body"); // null: the answer fails
        const QByteArray status = "HTTP/1.1 200 OK\r\n";
        // The trailing x is past the two bytes announced, so it must not show up in the body.
        QTest::newRow("one length") << status + "Content-Length: 2\r\n\r\n[]x"
                                    << "[]"_ba;
        // The second name is in lower case, so this also holds that header names match in any
        // case; equal values do not contradict each other.
        QTest::newRow("the same length twice")
            << status + "Content-Length: 2\r\ncontent-length: 2\r\n\r\n[]x"
            << "[]"_ba;
        // The three bytes fit the longer length and contain the shorter. With the two orders as
        // rows, neither a reader that keeps the first length nor one that keeps the last can pass
        // both.
        QTest::newRow("two lengths, the shorter first")
            << status + "Content-Length: 2\r\nContent-Length: 3\r\n\r\n[1]" << QByteArray();
        QTest::newRow("two lengths, the longer first")
            << status + "Content-Length: 3\r\nContent-Length: 2\r\n\r\n[1]" << QByteArray();
        // A parser that stops at the first non-digit would read 2 here, which even fits the body.
        QTest::newRow("a length that is not a number")
            << status + "Content-Length: 2a\r\n\r\n[]" << QByteArray();
        // Chunked framing wins over the length. Nine bytes taken by length would be the chunk text
        // up to the CR after the 0, not the "[]" inside.
        QTest::newRow("chunks over a length")
            << status +
                   "Content-Length: 9\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n[]\r\n0\r\n\r\n"
            << "[]"_ba;
    }
    void bodyLength() {
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, body);
        HttpAnswerReader reader = readWhole(answer);
        // A null QByteArray is not the same as an empty one, so a row can mark failure this way
        // without ruling out an answer whose body is empty.
        if (body.isNull()) {
            QCOMPARE(reader.state(), HttpAnswerReader::State::Failed);
            QCOMPARE(QByteArray::fromStdString(reader.failure()), "bad Content-Length"_ba);
            return;
        }
        QCOMPARE(reader.state(), HttpAnswerReader::State::Done);
        QCOMPARE(reader.takeBody().take(), body);
    }

    // Where the body ends, read strictly: each answer whole and a byte at a time. The rows that
    // fail are the ones a proxy between may read otherwise (another body, or another answer
    // after it); the ones that read stand just beside a rule.
    void strictDelimiting_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArray>("body");    // null: the answer fails
        QTest::addColumn<QByteArray>("failure"); // how the reason starts
        const QByteArray status = "HTTP/1.1 200 OK\r\n";
        // These are 12 bytes in all: a chunk of two, the zero chunk, and the empty line that ends
        // the trailer.
        const QByteArray chunks = "2\r\nOK\r\n0\r\n\r\n";
        const QByteArray gzipOk = encoded("gzip", "OK");
        // The same framing around coded bytes, with the size in hex taken from the coded length,
        // as chunks are undone before the gzip inside them.
        const QByteArray gzipChunks =
            QByteArray::number(gzipOk.size(), 16) + "\r\n" + gzipOk + "\r\n0\r\n\r\n";
        // The two helpers keep the columns consistent: a reading row has no failure text, a
        // failing row has a null body, and strictDelimiting() chooses its checks by that null.
        const auto reads = [](const char* name, const QByteArray& answer, const QByteArray& body) {
            QTest::newRow(name) << answer << body << QByteArray();
        };
        const auto fails = [](const char* name, const QByteArray& answer, const QByteArray& why) {
            QTest::newRow(name) << answer << QByteArray() << why;
        };

        // Transfer-Encoding: one list over all its headers, ending in chunked named once.
        reads("chunked", status + "Transfer-Encoding: chunked\r\n\r\n" + chunks, "OK");
        reads("chunked in capitals", status + "transfer-encoding: CHUNKED\r\n\r\n" + chunks, "OK");
        reads("gzip, chunked", status + "Transfer-Encoding: gzip, chunked\r\n\r\n" + gzipChunks,
              "OK");
        reads("gzip, then chunked in another header",
              status + "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n" + gzipChunks,
              "OK");
        // Split at the commas, only one element is more than blanks, so the list is just chunked.
        reads("empty list elements", status + "Transfer-Encoding: ,\t, chunked ,\r\n\r\n" + chunks,
              "OK");
        // Taken by length, the body would be all 12 bytes of the chunk text instead of OK.
        reads("chunks over a length that would read more",
              status + "Content-Length: 12\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks, "OK");
        // The same kind of length fails an answer on its own, as bodyLength shows; under chunked
        // framing its value plays no part.
        reads("chunks over a length that is no number",
              status + "Transfer-Encoding: chunked\r\nContent-Length: x\r\n\r\n" + chunks, "OK");
        // The headers count as one list, "chunked, identity", so the second header puts another
        // coding after chunked even though each header alone looks harmless.
        fails("chunked, then identity in another header",
              status + "Transfer-Encoding: chunked\r\nTransfer-Encoding: identity\r\n\r\n" + chunks,
              "transfer coding chunked is not the last");
        fails("chunked, gzip", status + "Transfer-Encoding: chunked, gzip\r\n\r\n" + chunks,
              "transfer coding chunked is not the last");
        // Elements are compared whole. A mere search for "chunked" in the value would accept this
        // row and the next.
        fails("chunkedchunked", status + "Transfer-Encoding: chunkedchunked\r\n\r\n" + chunks,
              "transfer coding \"chunkedchunked\" is not supported");
        fails("xchunked", status + "Transfer-Encoding: xchunked\r\n\r\n" + chunks,
              "transfer coding \"xchunked\" is not supported");
        fails("chunked with a parameter",
              status + "Transfer-Encoding: chunked;q=1\r\n\r\n" + chunks,
              "transfer coding \"chunked;q=1\" is not supported");
        // The two spellings are the same coding, as case does not count, so the list names it
        // twice.
        fails("chunked twice", status + "Transfer-Encoding: chunked, Chunked\r\n\r\n" + chunks,
              "transfer coding chunked named twice");
        fails("chunked in two headers",
              status + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks,
              "transfer coding chunked named twice");
        fails("a coding the client does not know",
              status + "Transfer-Encoding: compress, chunked\r\n\r\n" + chunks,
              "transfer coding \"compress\" is not supported");
        fails("gzip alone", status + "Transfer-Encoding: gzip\r\n\r\n" + gzipOk,
              "the transfer codings do not end in chunked");
        // A header with an empty value is still there: the reader must not fall back to
        // Content-Length, although the two bytes would fit it.
        fails("an empty Transfer-Encoding",
              status + "Transfer-Encoding: \r\nContent-Length: 2\r\n\r\nOK",
              "the transfer codings do not end in chunked");
        // A gzip transfer coding and a gzip content coding are each read on their own; only one on
        // top of the other is refused.
        fails("a transfer coding over a content coding",
              status + "Content-Encoding: gzip\r\nTransfer-Encoding: gzip, chunked\r\n\r\n" +
                  gzipChunks,
              "transfer coding \"gzip\" over content coding \"gzip\" is not supported");

        // Line ends in the head: CRLF, or LF alone; never CR alone.
        reads("LF alone", "HTTP/1.1 200 OK\nContent-Length: 2\n\nOK", "OK");
        reads("CRLF and LF mixed", status + "Content-Length: 2\n\r\nOK", "OK");
        // A reader that ends lines at a lone CR would find a length of 0 here, and one that ends
        // them at LF would find no such header.
        fails("a bare CR ends the status line", "HTTP/1.1 200 OK\rContent-Length: 0\r\n\r\n",
              "a bare CR in the answer's head");
        fails("two CRs after the status line", "HTTP/1.1 200 OK\r\rContent-Length: 4\r\n\r\nEvil",
              "a bare CR in the answer's head");
        fails("a bare CR inside a value", status + "X-Note: a\rContent-Length: 0\r\n\r\n",
              "a bare CR in the answer's head");
        // The line that should be empty holds one CR more than its CRLF; a reader that strips
        // every CR would take it for the head's end.
        fails("a bare CR before the head's end", status + "Content-Length: 2\r\n\r\r\nOK",
              "a bare CR in the answer's head");

        // Header lines: a name, a colon, a value; never folded onto the line before.
        reads("no space after the colon", status + "Content-Length:2\r\n\r\nOK", "OK");
        reads("tabs around a value", status + "Content-Length:\t2 \t\r\n\r\nOK", "OK");
        // Joined to the line before, the value would be "2 3"; with the fold ignored it would be
        // 2. The answer fails so that neither is chosen.
        fails("a folded line", status + "Content-Length: 2\r\n 3\r\n\r\nOKx",
              "a folded header line");
        // The indented text is part of X-Note to one reader and a header of its own to another,
        // and the second would expect chunks.
        fails("a folded line after a tab",
              status + "X-Note: a\r\n\tTransfer-Encoding: chunked\r\n\r\n", "a folded header line");
        fails("a space before the colon", status + "Content-Length : 2\r\n\r\nOK",
              "a header line that is not");
        fails("a line without a colon", status + "Content-Length 2\r\n\r\nOK",
              "a header line that is not");

        // Chunk size lines: hex digits, extensions, CRLF, nothing else.
        const QByteArray chunked = status + "Transfer-Encoding: chunked\r\n\r\n";
        // Extensions are checked for their form and then left out: the body is the same as without
        // them.
        reads("an extension", chunked + "2;name\r\nOK\r\n0\r\n\r\n", "OK");
        // Inside quotes a semicolon, a space and an escaped quote belong to the value and do not
        // end it. An empty value is allowed in quotes, while a bare "a=" fails below.
        reads("extensions with values",
              chunked + "2;a=b;c=\"x; y\\\"z\";d=\"\"\r\nOK\r\n0;e\r\n\r\n", "OK");
        // There are more digits than a 64-bit number needs, but the value is only 10, the length
        // of the data. Overflow therefore has to be judged by the value and not by the count of
        // digits.
        reads("capital hex and leading zeros",
              chunked + "0000000000000000000A\r\n0123456789\r\n0\r\n\r\n", "0123456789");
        // Trailer lines may end in LF alone, as those of the head may; chunk size lines may not,
        // as a row below shows.
        reads("a trailer, LF alone", chunked + "2\r\nOK\r\n0\r\nX-Sum: 1\n\n", "OK");
        fails("spaces after the size", chunked + "2  \r\nOK\r\n0\r\n\r\n",
              "bad chunk size line: a chunk size followed by neither");
        fails("a space before the size", chunked + " 2\r\nOK\r\n0\r\n\r\n",
              "bad chunk size line: a chunk size line without a hex size");
        fails("no size", chunked + ";a\r\nOK\r\n0\r\n\r\n",
              "bad chunk size line: a chunk size line without a hex size");
        // General number parsers accept a sign, so the digits have to be checked before the value
        // is.
        fails("a negative size", chunked + "-2\r\nOK\r\n0\r\n\r\n",
              "bad chunk size line: a chunk size line without a hex size");
        fails("an empty extension", chunked + "2;\r\nOK\r\n0\r\n\r\n",
              "bad chunk size line: a chunk extension without a name");
        fails("an extension without its value", chunked + "2;a=\r\nOK\r\n0\r\n\r\n",
              "bad chunk size line: a chunk extension without a value");
        fails("a quote not closed", chunked + "5;a=\"abc\";b=\"def; ghi\r\nHello\r\n0\r\n\r\n",
              "bad chunk size line: a chunk extension's quoted value that is not closed");
        fails("a space inside an extension", chunked + "2;a b\r\nOK\r\n0\r\n\r\n",
              "bad chunk size line: a chunk size followed by neither");
        fails("a size line ended by LF alone", chunked + "2\nOK\r\n0\r\n\r\n",
              "bad chunk size line: not ended by CRLF");
        fails("a bare CR in a size line", chunked + "2\r\r\nOK\r\n0\r\n\r\n",
              "bad chunk size line: a chunk size followed by neither");
        // This is 2^63, one more than a signed 64-bit number can hold.
        fails("a size past 63 bits", chunked + "8000000000000000\r\nOK\r\n0\r\n\r\n",
              "bad chunk size line: the chunk size passes 63 bits");
        // This is 2^64 + 2. In 64 bits it would wrap to 2, which fits the two bytes that follow,
        // so the overflow must be seen while the digits are read.
        fails("a size that wraps to 2", chunked + "10000000000000002\r\nOK\r\n0\r\n\r\n",
              "bad chunk size line: the chunk size passes 63 bits");
        // At 2^63 - 1 the size line itself is valid, so the size limit has to refuse it. Only a
        // few bytes follow, so the verdict comes from the announced size, and adding that size to
        // what was already read must not overflow.
        fails("the largest size", chunked + "7fffffffffffffff\r\nOK\r\n0\r\n\r\n",
              "the answer is larger than 256 MiB");
        fails("chunk data ended by LF alone", chunked + "2\r\nOK\n0\r\n\r\n", "bad chunk end");
        // After the two bytes announced the reader needs CRLF and finds the x.
        fails("chunk data longer than its size", chunked + "2\r\nOKx\r\n0\r\n\r\n",
              "bad chunk end");
        fails("a bare CR in the trailer", chunked + "2\r\nOK\r\n0\r\nX-Sum: 1\r\r\n\r\n",
              "a bare CR in the answer's trailer");
    }
    void strictDelimiting() {
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, failure);
        // The second pass feeds single bytes, so an edge falls between every two of them, such as
        // between a CR and its LF. Both passes must come to the same result, which holds the
        // reader to keeping its place between feeds.
        for (const qsizetype piece : {qsizetype(0), qsizetype(1)}) {
            HttpAnswerReader reader = readWhole(answer, piece);
            if (body.isNull()) {
                QCOMPARE(reader.state(), HttpAnswerReader::State::Failed);
                // Rows give only the start of the reason, so details after it may change freely;
                // the full reason is printed when the check fails.
                QVERIFY2(QByteArray::fromStdString(reader.failure()).startsWith(failure),
                         reader.failure().c_str());
                continue;
            }
            QVERIFY2(reader.state() == HttpAnswerReader::State::Done, reader.failure().c_str());
            QCOMPARE(reader.takeBody().take(), body);
        }
    }

    // A body whose size nothing announces, fed in 1 MiB pieces: the limit holds for the whole
    // body, and the answer fails at the piece that passes it, not later.
    void sizeLimitWithoutLength_data() {
        QTest::addColumn<bool>("chunked"); // else delimited by the connection's end
        QTest::addColumn<int>("pieces");
        QTest::addColumn<bool>("fails");
        // The limit counted in 1 MiB pieces: for the 256 MiB named in the failure text, the rows
        // use 256 and 257 pieces.
        const int limit = int(maxAnswerBodyBytes / mib);
        for (const bool chunked : {false, true}) {
            const char* framing = chunked ? "chunks, " : "to the close, ";
            // The limit is inclusive: a body of exactly that size is still read.
            QTest::addRow("%sat the limit", framing) << chunked << limit << false;
            QTest::addRow("%sa piece past it", framing) << chunked << limit + 1 << true;
        }
    }
    void sizeLimitWithoutLength() {
        QFETCH(bool, chunked);
        QFETCH(int, pieces);
        QFETCH(bool, fails);
        const QByteArray piece(mib, 'x');
        // 1 MiB in hex is 100000; the chunk's size line is the same for every piece.
        const QByteArray chunkSize = QByteArray::number(mib, 16) + "\r\n";
        // The reader is driven by hand instead of through readWhole(), so that one 1 MiB piece can
        // be fed again and again and the pieces taken can be counted.
        HttpAnswerReader reader;
        reader.feed(chunked ? "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"_ba
                            : "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"_ba);
        int fed = 0;
        // `fed` also counts the piece at which the reader fails, since the state is looked at
        // again only before the next one.
        while (fed < pieces && reader.state() == HttpAnswerReader::State::Reading) {
            reader.feed(chunked ? chunkSize + piece + "\r\n" : piece);
            ++fed;
        }
        // Reached with a reader that still waits, as it should at the limit: the zero chunk or the
        // close then ends the body, according to the framing.
        if (reader.state() == HttpAnswerReader::State::Reading) {
            if (chunked)
                reader.feed("0\r\n\r\n");
            else
                reader.finishAtClose();
        }
        if (fails) {
            QCOMPARE(reader.state(), HttpAnswerReader::State::Failed);
            QCOMPARE(QByteArray::fromStdString(reader.failure()),
                     "the answer is larger than 256 MiB"_ba);
            // Had the reader failed at an earlier piece, the loop would have stopped with a
            // smaller count.
            QCOMPARE(fed, pieces);
            return;
        }
        QCOMPARE(reader.state(), HttpAnswerReader::State::Done);
        QCOMPARE(reader.takeBody().size(), qsizetype(pieces) * mib);
    }

    // Each coding undone, the body whole or split across chunks and fed three bytes at a time.
    void contentCodings_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<qsizetype>("piece");
        QTest::addColumn<QByteArray>("body");
        // The large list makes the decoders give their output in many pieces. The small text
        // serves the split rows, where it is the input that comes in many pieces.
        const QByteArray list = sampleList();
        const QByteArray small = u"[{\"user\":\"Петя\"}]"_s.toUtf8();
        for (const QByteArray& coding : {"gzip"_ba, "deflate"_ba, "br"_ba, "zstd"_ba}) {
            QTest::addRow("%s", coding.constData())
                << withLength(coding, encoded(coding, list)) << qsizetype(0) << list;
            // Chunks of 7 bytes and feeds of 3 do not line up, so the edges of the two fall at
            // changing distances from each other.
            QTest::addRow("%s, split", coding.constData())
                << inChunks(coding, encoded(coding, small)) << qsizetype(3) << small;
        }
        // The header says just "deflate", so the reader has to tell from the data that zlib's
        // wrapper is not there.
        QTest::newRow("deflate without zlib's header")
            << inChunks("deflate", encoded("deflate-raw", small)) << qsizetype(3) << small;
        // A gzip body may consist of several members, one after the other, and decodes to all of
        // them joined. A decoder that stops at the first end would give only "[1,".
        QTest::newRow("two gzip members")
            << withLength("gzip", encoded("gzip", "[1,") + encoded("gzip", "2]")) << qsizetype(1)
            << "[1,2]"_ba;
        QTest::newRow("names as sent: x-gzip, capitals")
            << withLength("X-GZip", encoded("gzip", small)) << qsizetype(0) << small;
        QTest::newRow("identity") << withLength("identity", small) << qsizetype(0) << small;
        QTest::newRow("identity after a coding")
            << withLength("br, identity", encoded("br", small)) << qsizetype(0) << small;
        // With no body at all there is nothing to decode: the result is empty and not a gzip
        // stream cut short, although the header names a coding.
        QTest::newRow("empty body")
            << "HTTP/1.1 500 Oops\r\nContent-Encoding: gzip\r\nContent-Length: 0\r\n\r\n"_ba
            << qsizetype(0) << ""_ba;
    }
    void contentCodings() {
        QFETCH(QByteArray, answer);
        QFETCH(qsizetype, piece);
        QFETCH(QByteArray, body);
        HttpAnswerReader reader = readWhole(answer, piece);
        QVERIFY2(reader.state() == HttpAnswerReader::State::Done, reader.failure().c_str());
        QCOMPARE(reader.takeBody().take(), body);
    }

    void contentCodingFailures_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArray>("failure"); // how the reason starts
        const QByteArray small = u"[{\"user\":\"Петя\"}]"_s.toUtf8();
        QTest::newRow("unknown coding")
            << withLength("compress", small) << "content coding \"compress\" is not supported"_ba;
        // The body really is coded in both, br first and gzip over it, so the refusal is for the
        // list of two codings and not for bad data.
        QTest::newRow("two codings")
            << withLength("gzip, br", encoded("gzip", encoded("br", small)))
            << "content coding \"gzip, br\" is not supported"_ba;
        for (const QByteArray& coding : {"gzip"_ba, "deflate"_ba, "br"_ba, "zstd"_ba}) {
            const QByteArray coded = encoded(coding, small);
            // withLength() measures the shortened bytes, so the body is complete by its length and
            // the only thing missing is the end of the coding.
            QTest::addRow("%s cut short", coding.constData())
                << withLength(coding, coded.chopped(3))
                << "the answer ends before its content coding does"_ba;
            // zstd gets a gzip body and the other three get a zstd one, so the data never matches
            // the name. The reason starts with the named coding, and the decoder's own words
            // follow.
            QTest::addRow("%s of another coding", coding.constData())
                << withLength(coding,
                              coding == "zstd" ? encoded("gzip", small) : encoded("zstd", small))
                << "content coding " + (coding == "deflate" ? "deflate"_ba : coding) + ": ";
        }
        // Its header alone asks for the window: the body need not be large.
        QTest::newRow("zstd with a window past 8 MiB")
            << withLength("zstd", encoded("zstd-16m", small, 2)) << "content coding zstd: "_ba;
        // Unlike gzip, deflate knows no further members, so a single byte after the stream is
        // already an error.
        QTest::newRow("bytes past a deflate stream")
            << withLength("deflate", encoded("deflate", small) + "x")
            << "content coding bytes past the end"_ba;
        QTest::newRow("gzip of plain text")
            << withLength("gzip", small) << "content coding gzip: "_ba;
    }
    void contentCodingFailures() {
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, failure);
        // Five bytes at a time spread the coded data over several feeds, so a decoder meets the
        // fault with its input in parts.
        HttpAnswerReader reader = readWhole(answer, 5);
        QCOMPARE(reader.state(), HttpAnswerReader::State::Failed);
        QVERIFY2(QByteArray::fromStdString(reader.failure()).startsWith(failure),
                 reader.failure().c_str());
    }

    // 768 MiB of zeros, coded in at most a few MiB and fed at once: the answer fails once 256 MiB
    // are decoded, and the memory the process holds at its peak grows by about that much, not by
    // what the whole would decode to.
    void bombStoppedAtTheLimit_data() {
        QTest::addColumn<QByteArray>("coding");
        for (const char* coding : {"gzip", "deflate", "br", "zstd"})
            QTest::newRow(coding) << QByteArray(coding);
    }
    void bombStoppedAtTheLimit() {
        QFETCH(QByteArray, coding);
        // One MiB of zeros repeated 768 times decodes to three times the limit, without the plain
        // text ever being held whole.
        const QByteArray coded = encoded(coding, QByteArray(mib, '\0'), 768);
        // The coded bytes must stay small, or they would count in the growth measured below.
        // Deflate reaches at most about 1032 to 1, which makes some 0.75 MiB of the 768.
        QVERIFY(coded.size() < 4 * mib);
        // Taken after `coded` is built, so its memory is already in the starting figure. The peak
        // is reset after that and before the feed, since the encoder's own peak would otherwise be
        // measured too.
        const qint64 before = residentKiB("VmRSS");
        resetResidentPeak();
        HttpAnswerReader reader;
        // The length announced is the small coded one, so a check of the announced size cannot
        // stop this answer; only counting the decoded bytes can.
        reader.feed(QByteArray("HTTP/1.1 200 OK\r\nContent-Encoding: " + coding +
                               "\r\nContent-Length: " + QByteArray::number(coded.size()) +
                               "\r\n\r\n") +
                    coded);
        // Read before the checks, so that what they allocate is not counted.
        const qint64 grown = residentKiB("VmHWM") - before;
        QCOMPARE(reader.state(), HttpAnswerReader::State::Failed);
        QCOMPARE(QByteArray::fromStdString(reader.failure()),
                 "the answer is larger than 256 MiB decoded"_ba);
        // Half the limit is left over for buffers and the like: for 256 MiB the bound is 393216
        // KiB, or 384 MiB. The whole body would take 786432 KiB, and two full copies of the limit
        // 524288, so both would fail the check.
        QVERIFY2(grown < 3 * maxAnswerBodyBytes / 2 / 1024, qPrintable(u"%1 KiB"_s.arg(grown)));
    }

    // The exchange leaves the coding to the body's taker (a worker): the same answers, the coded
    // bytes alone gathered while reading, and each failure of the coding thrown by take() instead.
    void codingsUndoneWhenTaken_data() { contentCodings_data(); }
    void codingsUndoneWhenTaken() {
        QFETCH(QByteArray, answer);
        QFETCH(qsizetype, piece);
        QFETCH(QByteArray, body);
        HttpAnswerReader reader = readWhole(answer, piece, HttpAnswerReader::Decoding::WhenTaken);
        QVERIFY2(reader.state() == HttpAnswerReader::State::Done, reader.failure().c_str());
        AnswerBody taken = reader.takeBody();
        // The coding the answer names, read from its head here: the body still in it holds the
        // bytes as sent, and a body without one is whole already.
        const qsizetype named = answer.indexOf("Content-Encoding: ") + 18;
        // The value is cut out up to the CR that ends its line and put in lower case, as the names
        // compared may be written in any case: "X-GZip" becomes "x-gzip".
        QByteArray coding = answer.mid(named, answer.indexOf('\r', named) - named).toLower();
        // The longer text has to go first: "br, identity" then becomes "br", whereas removing
        // "identity" first would leave "br, ". A lone "identity" becomes empty, which stands for
        // no coding.
        coding.replace(", identity", "").replace("identity", "");
        QCOMPARE(taken.coding().toLower(), coding);
        // All that follows the blank line, whose end is four bytes past where it was found. For a
        // chunked answer this includes the size lines.
        const qsizetype sent = answer.size() - (answer.indexOf("\r\n\r\n") + 4);
        // Only a body without a coding already has its final size here. The empty gzip row takes
        // the second branch with 0 on both sides.
        if (coding.isEmpty())
            QCOMPARE(taken.size(), body.size());
        else if (answer.contains("Content-Length"))
            QCOMPARE(taken.size(), sent);
        else
            QVERIFY(taken.size() < sent); // the chunks' lines left out
        QCOMPARE(taken.take(), body);
    }
    // The rows are shared with the test that decodes while reading, so both ways have to fail for
    // the same reasons.
    void codingFailuresWhenTaken_data() { contentCodingFailures_data(); }
    void codingFailuresWhenTaken() {
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, failure);
        HttpAnswerReader reader = readWhole(answer, 5, HttpAnswerReader::Decoding::WhenTaken);
        // The reason may come from either of two places: a coding that is not supported fails the
        // reader itself, and faults in the coded data come out of take().
        QByteArray reason;
        if (reader.state() == HttpAnswerReader::State::Failed) {
            reason = QByteArray::fromStdString(reader.failure()); // a coding it does not know
        } else {
            AnswerBody body = reader.takeBody();
            // The body puts its source before the reason it throws. The prefix is checked and then
            // cut off, so that the rows' reasons fit here as well.
            body.setSource("http://127.0.0.1/getGrades.php");
            try {
                body.take();
            } catch (const RequestError& error) {
                reason = error.what();
                QVERIFY2(reason.startsWith("http://127.0.0.1/getGrades.php: "), error.what());
                reason = reason.mid(qsizetype(strlen("http://127.0.0.1/getGrades.php: ")));
            }
        }
        // If neither the reader nor take() failed, the reason is still empty and this check fails,
        // since every row's text has at least one character.
        QVERIFY2(reason.startsWith(failure), reason.constData());
    }
    void bombStoppedWhenTaken_data() { bombStoppedAtTheLimit_data(); }
    void bombStoppedWhenTaken() {
        QFETCH(QByteArray, coding);
        const QByteArray coded = encoded(coding, QByteArray(mib, '\0'), 768);
        // No length is given, so readWhole() ends the body by the close. The reader gets to Done
        // because only the small coded size counts until the body is taken.
        HttpAnswerReader reader =
            readWhole("HTTP/1.1 200 OK\r\nContent-Encoding: " + coding + "\r\n\r\n" + coded, 0,
                      HttpAnswerReader::Decoding::WhenTaken);
        QCOMPARE(reader.state(), HttpAnswerReader::State::Done);
        AnswerBody body = reader.takeBody();
        // Measured only now, so the coded body inside the reader's result belongs to the starting
        // figure and the growth is that of take() alone.
        const qint64 before = residentKiB("VmRSS");
        resetResidentPeak();
        QByteArray reason;
        try {
            body.take();
        } catch (const RequestError& error) {
            reason = error.what();
        }
        const qint64 grown = residentKiB("VmHWM") - before;
        // No source was set on this body, so the reason has no URL before it and can be compared
        // in full.
        QCOMPARE(reason, "the answer is larger than 256 MiB decoded"_ba);
        QVERIFY2(grown < 3 * maxAnswerBodyBytes / 2 / 1024, qPrintable(u"%1 KiB"_s.arg(grown)));
    }

    // A GET started early is the one the next GET of its URL and access gets: one request reaches
    // the server. A GET with other access asks anew, and the early one is no one's after it.
    void earlyGetTakenOverOnce() {
        ScriptedServer server;
        server.answer("/getGrades.php", ScriptedServer::json("[1]"));
        server.answer("/getGrades.php", ScriptedServer::json("[2]"));
        server.answer("/getGrades.php", ScriptedServer::json("[3]"));
        const QUrl url(u"http://%1/getGrades.php"_s.arg(server.address()));
        // The empty access equals the one the GET below passes, which is what lets that GET take
        // this one over.
        startGetEarly(url, {});
        auto early = settle(httpGet(url, std::nullopt, ExchangeAccess{}));
        QVERIFY2(early.succeeded(), qPrintable(early.error));
        QCOMPARE(early.value->body.take(), "[1]"_ba);
        // One request shows that the second call joined the first instead of sending its own.
        QCOMPARE(server.requestsTo("/getGrades.php").size(), 1);

        // The same early GET again, now followed by one with a login. The early request is the
        // second to reach the server and the one with the login makes three.
        startGetEarly(url, {});
        const ExchangeAccess login{.authorization = "Basic dTpw", .pinnedSha256 = {}};
        auto other = settle(httpGet(url, std::nullopt, login));
        QVERIFY2(other.succeeded(), qPrintable(other.error));
        // Nobody waits for the early GET's outcome here, so its request may arrive after the other
        // has finished; the count is therefore polled.
        QTRY_COMPARE_WITH_TIMEOUT(server.requestsTo("/getGrades.php").size(), 3, eventWaitMs);
        QVERIFY(
            server.requestsTo("/getGrades.php").at(2).head.contains("Authorization: Basic dTpw"));
        // This GET has the early one's URL and access again, yet a fourth request is expected. Had
        // the early GET still been kept after the one with the login, the count would have stayed
        // at 3.
        auto later = settle(httpGet(url));
        QVERIFY2(later.succeeded(), qPrintable(later.error));
        QCOMPARE(server.requestsTo("/getGrades.php").size(), 4);
    }

    // The early GET goes only to a GET of the same access: another login or another pinned
    // certificate (or a time limit, which it was not sent with) asks anew.
    void earlyGetKeptFromOtherAccess_data() {
        QTest::addColumn<QByteArray>("earlyLogin");
        QTest::addColumn<QByteArray>("earlyPin");
        QTest::addColumn<QByteArray>("login");
        QTest::addColumn<QByteArray>("pin");
        QTest::addColumn<bool>("limited");
        QTest::addColumn<int>("requests");
        const QByteArray login = "Basic dTpw";
        // Only whether the pins are equal matters here: the URL is plain http, so there is no
        // certificate to hold them against.
        const QByteArray pin(32, '\x5a');
        const QByteArray otherPin(32, '\x6b');
        // The last column counts what the server sees: 1 when the early GET is taken over, 2 when
        // the later one sends its own request beside it.
        QTest::newRow("the same") << login << pin << login << pin << false << 1;
        QTest::newRow("another login") << login << pin << "Basic dTpx"_ba << pin << false << 2;
        QTest::newRow("a login where none was")
            << QByteArray() << pin << login << pin << false << 2;
        QTest::newRow("another pin") << login << pin << login << otherPin << false << 2;
        QTest::newRow("a pin where none was")
            << login << QByteArray() << login << pin << false << 2;
        QTest::newRow("no pin where one was")
            << login << pin << login << QByteArray() << false << 2;
        QTest::newRow("a time limit") << login << pin << login << pin << true << 2;
    }
    void earlyGetKeptFromOtherAccess() {
        QFETCH(QByteArray, earlyLogin);
        QFETCH(QByteArray, earlyPin);
        QFETCH(QByteArray, login);
        QFETCH(QByteArray, pin);
        QFETCH(bool, limited);
        QFETCH(int, requests);
        ScriptedServer server;
        server.answer("/getGrades.php", ScriptedServer::json("[1]"));
        server.answer("/getGrades.php", ScriptedServer::json("[2]"));
        const QUrl url(u"http://%1/getGrades.php"_s.arg(server.address()));
        startGetEarly(url, ExchangeAccess{.authorization = earlyLogin, .pinnedSha256 = earlyPin});
        const ExchangeAccess access{.authorization = login, .pinnedSha256 = pin};
        auto outcome = settle(httpGet(url, limited ? std::optional(10s) : std::nullopt, access));
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.error));
        // Polled, because an early GET that was not taken over may reach the server after the
        // outcome of the other is in.
        QTRY_COMPARE(server.requestsTo("/getGrades.php").size(), requests);
        // The content is checked only when there was one request; with two, the test does not fix
        // which of them arrives first.
        if (requests == 1)
            QCOMPARE(outcome.value->body.take(), "[1]"_ba);
    }

    // A login goes with a redirect only to the very server it was given for: the same scheme,
    // name and port. A redirect to another scheme is refused outright.
    void redirectKeepsTheLoginToItsServer_data() {
        QTest::addColumn<QString>("target"); // %1: this server's port, %2: another's
        QTest::addColumn<bool>("carried");
        QTest::newRow("a path of the same server") << u"/moved/getGrades.php"_s << true;
        QTest::newRow("the same server written out")
            << u"http://127.0.0.1:%1/moved/getGrades.php"_s << true;
        // The name is what counts, not the address it leads to: the request reaches the same
        // server, but without the login.
        QTest::newRow("another name of the same machine")
            << u"http://localhost:%1/moved/getGrades.php"_s << false;
        QTest::newRow("another port") << u"http://127.0.0.1:%2/moved/getGrades.php"_s << false;
    }
    void redirectKeepsTheLoginToItsServer() {
        QFETCH(QString, target);
        QFETCH(bool, carried);
        ScriptedServer server;
        ScriptedServer other;
        // The ports are known only once both servers exist, so the rows hold markers that are
        // filled in here. A path with neither marker passes through as it is.
        const QByteArray location = QString(target)
                                        .replace(u"%1"_s, QString::number(server.port()))
                                        .replace(u"%2"_s, QString::number(other.port()))
                                        .toUtf8();
        server.answer("/getGrades.php", "HTTP/1.1 302 Found\r\nLocation: " + location +
                                            "\r\nContent-Length: 0\r\n\r\n");
        // Both servers can answer the moved path, so the GET succeeds wherever the redirect leads
        // and the test can look at where it went.
        for (ScriptedServer* answering : {&server, &other})
            answering->answer("/moved/getGrades.php", ScriptedServer::json("[]"));
        const ExchangeAccess login{.authorization = "Basic dTpw", .pinnedSha256 = {}};
        auto outcome = settle(
            httpGet(QUrl(u"http://%1/getGrades.php"_s.arg(server.address())), std::nullopt, login));
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.error));
        // The requests of both servers are joined, so one check holds that exactly one arrived,
        // whichever server got it.
        QList<ScriptedServer::Request> moved =
            server.requestsTo("/moved/getGrades.php") + other.requestsTo("/moved/getGrades.php");
        QCOMPARE(moved.size(), 1);
        // The line ends on both sides make this match a whole header line with exactly this value.
        QCOMPARE(moved.at(0).head.contains("\r\nAuthorization: Basic dTpw\r\n"), carried);
    }
    void redirectToAnotherSchemeIsRefused() {
        ScriptedServer server;
        // Host and port stay the same, so the scheme is all that differs from the first URL.
        server.answer("/getGrades.php", "HTTP/1.1 302 Found\r\nLocation: https://" +
                                            server.address().toUtf8() +
                                            "/getGrades.php\r\nContent-Length: 0\r\n\r\n");
        const ExchangeAccess login{.authorization = "Basic dTpw", .pinnedSha256 = {}};
        auto outcome = settle(
            httpGet(QUrl(u"http://%1/getGrades.php"_s.arg(server.address())), std::nullopt, login));
        QVERIFY(outcome.failed());
        QVERIFY2(outcome.error.contains(u"redirect to another scheme"_s),
                 qPrintable(outcome.error));
        // The first request is the only one: the refusal comes before anything is asked of the new
        // place.
        QCOMPARE(server.requests().size(), 1);
    }

    // Every request offers the codings; an answer in one comes decoded.
    void requestOffersCodingsAndGetsThemDecoded() {
        ScriptedServer server;
        const QByteArray list = sampleList();
        // withLength() starts with its own status line, "HTTP/1.1 200 OK" and CRLF, which is 17
        // bytes. It is cut off so that the status line and Content-Type written here can stand in
        // its place.
        server.answer("/getGrades.php",
                      "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\n" +
                          withLength("gzip", encoded("gzip", list)).mid(17));
        auto outcome = settle(httpGet(QUrl(u"http://%1/getGrades.php"_s.arg(server.address()))));
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.error));
        QCOMPARE(outcome.value->contentType, "application/json; charset=utf-8"_ba);
        QCOMPARE(outcome.value->body.take(), list);
        QVERIFY2(server.requests().at(0).head.contains(
                     "\r\nAccept-Encoding: gzip, deflate, br, zstd\r\n"),
                 server.requests().at(0).head.constData());
    }

    // A redirected POST: 307 and 308 send the same request to the new place, body and all; the
    // others turn it into a GET without a body, and so without its Content-Type.
    void redirectOfAPost_data() {
        // `repeated` tells whether the second request must be the same POST (true) or a GET
        // without a body.
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("repeated");
        for (const int status : {301, 302, 303})
            QTest::addRow("%d", status) << status << false;
        for (const int status : {307, 308})
            QTest::addRow("%d", status) << status << true;
    }
    void redirectOfAPost() {
        QFETCH(int, status);
        QFETCH(bool, repeated);
        ScriptedServer server;
        server.answer("/postTest.php", "HTTP/1.1 " + QByteArray::number(status) +
                                           " Moved\r\nLocation: /moved/postTest.php\r\n"
                                           "Content-Length: 0\r\nConnection: close\r\n\r\n");
        server.answer("/moved/postTest.php", ScriptedServer::response(200, "text/plain", "ok"));
        // The form is already percent-encoded and the bodies are compared byte by byte, so
        // encoding it again on the way, which turns %D0 into %25D0, would show.
        const QByteArray form = "testName=%D0%94%D1%80%D0%BE%D0%B1%D0%B8&tableName=t";
        const auto outcome =
            settle(httpPost(QUrl(u"http://%1/postTest.php"_s.arg(server.address())), form));
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.error));
        QCOMPARE(outcome.value->status, 200);

        // Exactly the first POST and the request that followed the redirect, in that order.
        QCOMPARE(server.requests().size(), 2);
        const ScriptedServer::Request& first = server.requests().at(0);
        const ScriptedServer::Request& second = server.requests().at(1);
        QCOMPARE(second.path, "/moved/postTest.php"_ba);
        if (repeated) {
            QCOMPARE(second.method, "POST"_ba);
            QCOMPARE(second.body, form);
            // The same head but for the target: its Content-Type and Content-Length come along.
            QCOMPARE(
                second.head,
                QByteArray(first.head).replace("POST /postTest.php ", "POST /moved/postTest.php "));
            return;
        }
        QCOMPARE(second.method, "GET"_ba);
        QVERIFY(second.body.isEmpty());
        // Put in lower case first, so that the headers are found however their names are written.
        const QByteArray head = second.head.toLower();
        QVERIFY2(!head.contains("content-type") && !head.contains("content-length"),
                 second.head.constData());
    }
};

QTEST_GUILESS_MAIN(HttpExchangeTest)
#include "test_http_exchange.moc"
