// HTML and Markdown to plain text through QTextDocument.
#include "markup_text.h"

#include <QFont>
#include <QStringList>
#include <QTextDocument>

using namespace Qt::StringLiterals;

QString plainTextOf(const QString& text, TextMarkup markup) {
    QString plain = text;
    if (markup != TextMarkup::Plain) {
        QTextDocument document;
        // A font of a size of its own: without a GUI application Qt's default has none, and
        // the Markdown reader warns about it.
        QFont font;
        font.setPointSize(12);
        document.setDefaultFont(font);
        if (markup == TextMarkup::Html)
            document.setHtml(text);
        else
            document.setMarkdown(text);
        plain = document.toPlainText();
    }
    plain.replace(QChar::Nbsp, u' ');
    // Where a picture stood; pictures are reported by the readers that know their names.
    plain.remove(QChar::ObjectReplacementCharacter);
    plain.replace(QChar::LineSeparator, u'\n');
    plain.replace(QChar::ParagraphSeparator, u'\n');
    QStringList lines;
    for (const QString& line : plain.split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines.append(trimmed);
    }
    return lines.join(u'\n');
}
