#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <memory>
#include <optional>
#include <string>

class ContentDecoder;

// The largest answer body the client takes, as sent and once its content coding is undone, and
// the largest status line and headers: a real school's answers are far below both, and a server
// that sends more (or never stops, or a small body that inflates without end) fails the request
// instead of filling memory.
inline constexpr qsizetype maxAnswerBodyBytes = qsizetype(256) * 1024 * 1024;
inline constexpr qsizetype maxAnswerHeadBytes = qsizetype(1) * 1024 * 1024;

// An answer's body as it was read, in as few blocks as its delimiting allows: one block reserved
// at the length a Content-Length announced for a body without a coding, else blocks growing to
// 4 MiB. Joining them costs a copy of the whole body, so it waits until take(), which the client
// calls on a worker thread: a window's thread that joined or regrew a 200 MiB body would stand
// still for a second. A body still in its content coding is undone there too, block by block,
// each coded block freed once inflated: the window's thread only gathers the coded bytes.
// Copies share the one body, which goes to whichever takes it first: a copy left behind (as the
// one a thread pool's task keeps of its arguments) holds no second reference to its bytes while
// they are parsed, and frees nothing late.
class AnswerBody final {
public:
    // Room past the end of the joined body, so that a reader that looks a little beyond its
    // text (simdjson reads 64 bytes past) takes it as it is, without moving it.
    static constexpr qsizetype slackBytes = 64;

    void reserve(qsizetype bytes);
    void append(QByteArrayView piece);
    // The bytes held: the coded ones while a coding waits to be undone.
    qsizetype size() const { return m_held ? m_held->size : 0; }
    // The blocks are in this content coding, one contentDecoder() knows, undone by take().
    void setCoding(QByteArray coding) { held().coding = std::move(coding); }
    QByteArray coding() const { return m_held ? m_held->coding : QByteArray(); }
    // What take()'s failures begin with: the URL the body came from.
    void setSource(std::string source) { held().source = std::move(source); }
    // The whole body, handed over once. Throws RequestError when its coding cannot be undone,
    // is cut short, or decodes past maxAnswerBodyBytes (memory bounded by that limit).
    QByteArray take();

private:
    struct Held {
        QList<QByteArray> blocks;
        qsizetype size = 0;
        QByteArray coding; // none: the blocks are the body
        std::string source;
    };
    Held& held();
    static QByteArray decodeAll(QList<QByteArray> blocks, const QByteArray& coding,
                                const std::string& source);

    std::shared_ptr<Held> m_held;
};

// One HTTP/1.1 answer, read from the bytes of a connection as they arrive: the
// status line and headers, any interim 1xx answers skipped, then a body
// delimited by Content-Length, by chunks, or by the end of the connection, its
// content coding (Content-Encoding) undone as it comes, or, with Decoding::WhenTaken, left to the
// body's take() on whichever thread takes it.
class HttpAnswerReader final {
public:
    enum class State { Reading, Done, Failed };
    enum class Decoding { AsRead, WhenTaken };

    explicit HttpAnswerReader(Decoding decoding = Decoding::AsRead);
    HttpAnswerReader(HttpAnswerReader&&) noexcept;
    HttpAnswerReader& operator=(HttpAnswerReader&&) noexcept;
    ~HttpAnswerReader();

    struct Header {
        QByteArray name;  // as sent
        QByteArray value; // white space around it removed
    };

    // Takes the next bytes of the connection; bytes after a complete answer are ignored.
    State feed(const QByteArray& bytes);
    // The connection has ended: an answer delimited by its end is now complete.
    State finishAtClose();

    State state() const { return m_state; }
    const std::string& failure() const { return m_failure; }

    int status() const { return m_status; }
    const QList<Header>& headers() const { return m_headers; }
    // The first header of this name, compared without regard to case.
    std::optional<QByteArray> header(const char* name) const;
    // The body as it was read and decoded, handed over once: the reader keeps no copy.
    AnswerBody takeBody();

private:
    enum class Step { Head, FixedBody, ChunkSize, ChunkData, ChunkDataEnd, Trailer, BodyToClose };

    State fail(std::string reason);
    bool readHead();
    bool startBody();
    bool readFixedBody();
    bool readChunkSize();
    bool readChunkData();
    bool readChunkDataEnd();
    bool readTrailer();
    bool appendBody(QByteArray piece);
    bool startDecoding(const QList<QByteArray>& transferCodings);
    // The body's delimiting has ended; so must its coding.
    void finishBody();

    Decoding m_decoding = Decoding::AsRead;
    State m_state = State::Reading;
    Step m_step = Step::Head;
    std::string m_failure;
    QByteArray m_pending; // bytes received and not yet read
    int m_status = 0;
    QList<Header> m_headers;
    AnswerBody m_body;
    std::unique_ptr<ContentDecoder> m_decoder; // none: the body as it comes is the body
    qsizetype m_codedBytes = 0;                // of the body as it comes
    qsizetype m_remaining = 0;                 // of the fixed body or of the current chunk
};
