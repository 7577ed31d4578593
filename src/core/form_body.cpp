/*
 * Both halves of a pair pass through the same encoder, so a literal "&", "=" or "+" inside a name
 * or value comes out as %XX and can't be mistaken for a separator or a space.
 */
#include "form_body.h"

namespace {

bool standsForItself(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

void appendEncoded(QByteArray& out, const QString& text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    for (const char c : text.toUtf8()) {
        if (standsForItself(c)) {
            out.append(c);
        } else if (c == ' ') {
            out.append('+');
        } else {
            // Where char is signed, a byte such as 0xD1 is negative and would index before the
            // table; "я" is D1 8F in UTF-8 and gives %D1%8F.
            const auto byte = static_cast<unsigned char>(c);
            out.append('%').append(hex[byte >> 4]).append(hex[byte & 0x0F]);
        }
    }
}

} // namespace

QByteArray encodeFormBody(const FormFields& fields) {
    QByteArray body;
    for (const auto& [name, value] : fields) {
        // A finished pair leaves at least "=", so body is empty only before the first pair, even
        // if names and values are empty.
        if (!body.isEmpty())
            body.append('&');
        appendEncoded(body, name);
        body.append('=');
        appendEncoded(body, value);
    }
    return body;
}
