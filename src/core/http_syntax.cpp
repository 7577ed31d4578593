/*
 * Turns a chunk size line and the values of Transfer-Encoding into a result that carries either
 * the parsed data or a problem in words. Both parsers walk their input from left to right and
 * return at the first fault. They share the token rule, which the small scanners build on by
 * returning the position where a piece ends, so that the caller can go on from there.
 */
#include "http_syntax.h"

#include "content_coding.h"

#include <limits>

namespace {

// The -1 for any other byte also ends the run of digits in chunkSizeLineOf.
int hexDigit(char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
}

// Returns `from` itself when no token byte stands there, which is how chunkSizeLineOf notices an
// empty name or value.
qsizetype tokenEnd(QByteArrayView text, qsizetype from) {
    while (from < text.size() && isHttpTokenByte(text.at(from)))
        ++from;
    return from;
}

// Past the quoted string that starts at `from` (at its opening quote), or -1 when it is not one.
qsizetype quotedStringEnd(QByteArrayView text, qsizetype from) {
    // The byte is taken as unsigned so that those from 0x80 up count as text; as a signed char
    // they would be negative and fail the comparison.
    const auto isText = [](unsigned char c) {
        return c == '\t' || c == ' ' || (c >= 0x21 && c != 0x7f);
    };
    for (qsizetype at = from + 1; at < text.size(); ++at) {
        const auto c = static_cast<unsigned char>(text.at(at));
        if (c == '"')
            return at + 1;
        // A backslash takes the next byte with it, so an escaped quote does not close the string,
        // and a backslash at the very end is an error.
        if (c == '\\') {
            if (++at == text.size() || !isText(static_cast<unsigned char>(text.at(at))))
                return -1;
        } else if (!isText(c)) {
            return -1;
        }
    }
    return -1;
}

QByteArray withoutListSpace(QByteArray element) {
    while (element.startsWith(' ') || element.startsWith('\t'))
        element.remove(0, 1);
    while (element.endsWith(' ') || element.endsWith('\t'))
        element.chop(1);
    return element;
}

} // namespace

bool isHttpTokenByte(char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    return QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool isHttpToken(QByteArrayView text) {
    return !text.isEmpty() && tokenEnd(text, 0) == text.size();
}

ChunkSizeLine chunkSizeLineOf(QByteArrayView line) {
    qint64 size = 0;
    qsizetype at = 0;
    for (; at < line.size() && hexDigit(line.at(at)) >= 0; ++at) {
        // Checked before multiplying, since signed overflow is undefined. The bound is 2^59 - 1:
        // from there a last digit f gives exactly 2^63 - 1, while 8000000000000000 has reached
        // 2^59 after fifteen digits and is refused at the sixteenth.
        if (size > std::numeric_limits<qint64>::max() >> 4)
            return {0, "the chunk size passes 63 bits"};
        size = size * 16 + hexDigit(line.at(at));
    }
    if (at == 0)
        return {0, "a chunk size line without a hex size"};
    while (at < line.size()) {
        if (line.at(at) != ';')
            return {0, "a chunk size followed by neither \";\" nor the line's end"};
        const qsizetype name = at + 1;
        at = tokenEnd(line, name);
        if (at == name)
            return {0, "a chunk extension without a name"};
        // A name without a value is complete; the loop's head then ends the line or demands the
        // next semicolon.
        if (at == line.size() || line.at(at) != '=')
            continue;
        const qsizetype value = at + 1;
        // The closing quote is included in the end, so an empty quoted value moves `at` by two and
        // passes the check for a missing value below.
        at = value < line.size() && line.at(value) == '"' ? quotedStringEnd(line, value)
                                                          : tokenEnd(line, value);
        if (at < 0)
            return {0, "a chunk extension's quoted value that is not closed"};
        if (at == value)
            return {0, "a chunk extension without a value after \"=\""};
    }
    return {size, {}};
}

TransferCodings transferCodingsOf(const QList<QByteArray>& values) {
    TransferCodings codings;
    bool chunked = false;
    for (const QByteArray& value : values) {
        // Empty elements of a list are allowed and mean nothing (RFC 9110 §5.6.1).
        for (const QByteArray& element : value.split(',')) {
            const QByteArray coding = withoutListSpace(element);
            if (coding.isEmpty())
                continue;
            // Tested before the element is looked at, so anything but an empty element after
            // chunked is an error, even in a later header: "gzip, chunked" leaves gzip in
            // `before`, "chunked, gzip" fails.
            if (chunked) {
                codings.problem = coding.compare("chunked", Qt::CaseInsensitive) == 0
                                      ? "transfer coding chunked named twice"
                                      : "transfer coding chunked is not the last";
                return codings;
            }
            if (coding.compare("chunked", Qt::CaseInsensitive) == 0) {
                chunked = true;
                continue;
            }
            if (!isHttpToken(coding) || !contentDecoder(coding)) {
                codings.problem =
                    "transfer coding \"" + coding.toStdString() + "\" is not supported";
                return codings;
            }
            codings.before.append(coding);
        }
    }
    if (!chunked)
        codings.problem = "the transfer codings do not end in chunked";
    return codings;
}
