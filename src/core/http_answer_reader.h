#pragma once

#include <QByteArray>
#include <QList>
#include <optional>
#include <string>

// The largest answer body the client takes, and the largest status line and
// headers: a real school's answers are far below both, and a server that
// sends more (or never stops) fails the request instead of filling memory.
inline constexpr qsizetype maxAnswerBodyBytes = qsizetype(256) * 1024 * 1024;
inline constexpr qsizetype maxAnswerHeadBytes = qsizetype(1) * 1024 * 1024;

// One HTTP/1.1 answer, read from the bytes of a connection as they arrive: the
// status line and headers, any interim 1xx answers skipped, then a body
// delimited by Content-Length, by chunks, or by the end of the connection.
class HttpAnswerReader final {
public:
    enum class State { Reading, Done, Failed };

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
    // The body, handed over once: the reader keeps no copy.
    QByteArray takeBody();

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

    State m_state = State::Reading;
    Step m_step = Step::Head;
    std::string m_failure;
    QByteArray m_pending; // bytes received and not yet read
    int m_status = 0;
    QList<Header> m_headers;
    QByteArray m_body;
    qsizetype m_remaining = 0; // of the fixed body or of the current chunk
};
