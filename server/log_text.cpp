/*
 * Both public functions pass through escapedLine, which cuts the text, then replaces what
 * needsEscape picks; only quotedForLog gives it a quote to escape.
 */
#include "log_text.h"

using namespace Qt::StringLiterals;

namespace {

bool needsEscape(QChar c) {
    switch (c.category()) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        // Without this, a backslash and n sent as such would look like an escaped line break.
        return c == u'\\';
    }
}

QString escaped(QChar c) {
    switch (c.unicode()) {
    case u'\\':
        return u"\\\\"_s;
    case u'\n':
        return u"\\n"_s;
    case u'\r':
        return u"\\r"_s;
    case u'\t':
        return u"\\t"_s;
    default:
        break;
    }
    // Padding fixes the width: 0x07 gives \x07, so a digit after it stays distinct.
    return c.unicode() < 0x100 ? u"\\x%1"_s.arg(uint(c.unicode()), 2, 16, QChar(u'0'))
                               : u"\\u%1"_s.arg(uint(c.unicode()), 4, 16, QChar(u'0'));
}

QString escapedLine(QStringView text, qsizetype maxChars, QChar quote) {
    QString shown;
    shown.reserve(qMin(text.size(), maxChars) + 2);
    for (const QChar c : text.first(qMin(text.size(), maxChars))) {
        if (needsEscape(c))
            shown += escaped(c);
        else if (!quote.isNull() && c == quote)
            shown += u'\\' + QString(c);
        else
            shown += c;
    }
    // The limit counts units before escaping: 256 may grow to 1536.
    if (text.size() > maxChars)
        shown += u"…"_s;
    return shown;
}

} // namespace

QString logValue(QStringView text, qsizetype maxChars) {
    return escapedLine(text, maxChars, QChar());
}

QString quotedForLog(QStringView name) {
    return u'"' + escapedLine(name, 64, u'"') + u'"';
}
