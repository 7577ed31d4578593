#include "charset.h"

#include <algorithm>
#include <array>
#include <simdjson.h>
#include <utility>

namespace {

// The IANA character-set registry's names and aliases of the three charsets,
// and "ascii", which the registry does not list but servers send.
constexpr std::array<std::pair<const char*, Charset>, 22> knownNames{{
    {"UTF-8", Charset::Utf8},
    {"csUTF8", Charset::Utf8},
    {"ISO_8859-1:1987", Charset::Latin1},
    {"iso-ir-100", Charset::Latin1},
    {"ISO_8859-1", Charset::Latin1},
    {"ISO-8859-1", Charset::Latin1},
    {"latin1", Charset::Latin1},
    {"l1", Charset::Latin1},
    {"IBM819", Charset::Latin1},
    {"CP819", Charset::Latin1},
    {"csISOLatin1", Charset::Latin1},
    {"US-ASCII", Charset::Ascii},
    {"ANSI_X3.4-1968", Charset::Ascii},
    {"iso-ir-6", Charset::Ascii},
    {"ANSI_X3.4-1986", Charset::Ascii},
    {"ISO_646.irv:1991", Charset::Ascii},
    {"ISO646-US", Charset::Ascii},
    {"us", Charset::Ascii},
    {"IBM367", Charset::Ascii},
    {"cp367", Charset::Ascii},
    {"csASCII", Charset::Ascii},
    {"ascii", Charset::Ascii},
}};

bool isAscii(QByteArrayView bytes) {
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

std::optional<Charset> charsetForName(QByteArrayView name) {
    for (const auto& [known, charset] : knownNames) {
        if (name.compare(QByteArrayView(known), Qt::CaseInsensitive) == 0)
            return charset;
    }
    return std::nullopt;
}

bool isValidUnder(QByteArrayView bytes, Charset charset) {
    switch (charset) {
    case Charset::Utf8:
        // Checked whole: a sequence cut off at the end is invalid, not held back for more input.
        // simdjson's check gives Qt's verdict (RFC 3629: no overlong forms, no surrogates) at
        // several times its speed on Cyrillic text.
        return simdjson::validate_utf8(bytes.data(), size_t(bytes.size()));
    case Charset::Ascii:
        return isAscii(bytes);
    case Charset::Latin1:
        return true;
    }
    return false;
}

std::optional<QString> decodeStrictly(QByteArrayView bytes, Charset charset) {
    if (!isValidUnder(bytes, charset))
        return std::nullopt;
    return charset == Charset::Utf8 ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
}
