#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QtGlobal>
#include <string>

// The pieces of HTTP/1.1's grammar that decide where an answer's body ends, read strictly: a
// reader that takes an odd line which a proxy before it reads otherwise sees another body than
// the proxy did. Each names its problem in words for the request's failure.

// A token (RFC 9110 §5.6.2): a header's name, a coding, a chunk extension's name, a media type.
bool isHttpTokenByte(char c);
bool isHttpToken(QByteArrayView text);

// A chunk's size line without its CRLF: hex digits, then any number of `;name` or `;name=value`
// extensions (value a token or a quoted string), nothing else, no white space anywhere.
struct ChunkSizeLine {
    qint64 size = 0;
    std::string problem; // empty: the line is good
};
ChunkSizeLine chunkSizeLineOf(QByteArrayView line);

// The values of every Transfer-Encoding header of an answer, read as one list.
struct TransferCodings {
    QList<QByteArray> before; // applied before chunked, in the order applied
    std::string problem;      // empty: the list ends in chunked, named once
};
TransferCodings transferCodingsOf(const QList<QByteArray>& values);
