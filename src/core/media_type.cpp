/*
 * Parses a media type header in one pass from left to right. The cursor class hands out tokens,
 * quoted strings and single characters, and parseMediaType asks for them in the order of the
 * grammar. The first part that does not fit ends the parse without a result, so a caller never
 * sees a half-filled MediaType. Parameters keep the header's order, repeats included, and the
 * lookup returns the first match.
 */
#include "media_type.h"

#include "http_syntax.h"

namespace {

bool isWhiteSpace(char c) {
    return c == ' ' || c == '\t';
}

// A cursor over the header; every reader leaves it unmoved when it fails.
class Reader {
public:
    explicit Reader(QByteArrayView text)
        : m_text(text) {}

    bool atEnd() const { return m_pos == m_text.size(); }

    void skipWhiteSpace() {
        while (!atEnd() && isWhiteSpace(m_text[m_pos]))
            ++m_pos;
    }

    bool peek(char c) const { return !atEnd() && m_text[m_pos] == c; }

    bool take(char c) {
        if (atEnd() || m_text[m_pos] != c)
            return false;
        ++m_pos;
        return true;
    }

    // An empty run counts as failure, and the cursor has not moved then.
    std::optional<QByteArray> token() {
        const qsizetype start = m_pos;
        while (!atEnd() && isHttpTokenByte(m_text[m_pos]))
            ++m_pos;
        if (m_pos == start)
            return std::nullopt;
        return m_text.sliced(start, m_pos - start).toByteArray();
    }

    std::optional<QByteArray> quotedString() {
        const qsizetype start = m_pos;
        if (!take('"'))
            return std::nullopt;
        QByteArray value;
        while (!atEnd()) {
            // Unsigned, so that bytes from 0x80 up pass isTextChar; as a negative signed char they
            // would fail its lower bound.
            const auto c = static_cast<unsigned char>(m_text[m_pos++]);
            if (c == '"')
                return value;
            // A backslash is dropped and the character after it taken literally, so an escaped
            // quote does not end the string.
            if (c == '\\') {
                if (atEnd())
                    break;
                const auto escaped = static_cast<unsigned char>(m_text[m_pos++]);
                if (!isTextChar(escaped))
                    break;
                value.append(char(escaped));
            } else if (isTextChar(c)) {
                value.append(char(c));
            } else {
                break;
            }
        }
        // Reached when the closing quote is missing or a control character turns up; the cursor
        // goes back to the opening quote.
        m_pos = start;
        return std::nullopt;
    }

private:
    // HTAB, SP, visible ASCII and obs-text: what a quoted string may hold.
    static bool isTextChar(unsigned char c) { return c == '\t' || (c >= 0x20 && c != 0x7F); }

    QByteArrayView m_text;
    qsizetype m_pos = 0;
};

} // namespace

std::optional<QByteArray> MediaType::parameter(QByteArrayView name) const {
    for (const auto& [key, value] : parameters) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

std::optional<MediaType> parseMediaType(QByteArrayView header) {
    Reader in(header);
    MediaType result;

    in.skipWhiteSpace();
    auto type = in.token();
    in.skipWhiteSpace();
    if (!type || !in.take('/'))
        return std::nullopt;
    in.skipWhiteSpace();
    auto subtype = in.token();
    if (!subtype)
        return std::nullopt;
    result.type = std::move(*type);
    result.subtype = std::move(*subtype);

    for (;;) {
        in.skipWhiteSpace();
        if (in.atEnd())
            return result;
        if (!in.take(';'))
            return std::nullopt;
        in.skipWhiteSpace();
        // An empty parameter, as in "text/plain;" or ";;", is allowed and holds nothing.
        if (in.atEnd() || in.peek(';'))
            continue;
        auto name = in.token();
        in.skipWhiteSpace();
        if (!name || !in.take('='))
            return std::nullopt;
        in.skipWhiteSpace();
        // A broken quoted string leaves the cursor on its quote, which cannot start a token, so
        // the token attempt fails as well and the header is refused.
        auto value = in.quotedString();
        if (!value)
            value = in.token();
        if (!value)
            return std::nullopt;
        result.parameters.append({std::move(*name), std::move(*value)});
    }
}
