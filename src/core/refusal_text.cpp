#include "refusal_text.h"

#include "charset.h"
#include "media_type.h"

#include <algorithm>

namespace {

// Past this a text is a page, not a reason.
constexpr qsizetype maxRefusalBytes = 300;

bool isCyrillic(QChar c) {
    return c.script() == QChar::Script_Cyrillic;
}

} // namespace

QString refusalText(const std::optional<QByteArray>& contentType, const QByteArray& body) {
    if (!contentType || body.size() > maxRefusalBytes)
        return {};
    const std::optional<MediaType> type = parseMediaType(*contentType);
    if (!type || type->type.compare("text", Qt::CaseInsensitive) != 0 ||
        type->subtype.compare("plain", Qt::CaseInsensitive) != 0)
        return {};
    const std::optional<Charset> charset =
        charsetForName(type->parameter("charset").value_or("utf-8"));
    if (!charset)
        return {};
    const std::optional<QString> decoded = decodeStrictly(body, *charset);
    if (!decoded)
        return {};
    const QString line = decoded->trimmed();
    // Control characters would break the line; format ones could turn or hide what is shown.
    const bool plain = std::ranges::none_of(line, [](QChar c) {
        return c.category() == QChar::Other_Control || c.category() == QChar::Other_Format;
    });
    if (line.isEmpty() || !plain || std::ranges::none_of(line, isCyrillic))
        return {};
    return line;
}
