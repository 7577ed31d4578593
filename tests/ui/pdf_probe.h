#pragma once
// A PDF read back as poppler reads it: its text page by page (pdftotext), a page as a picture
// (pdftoppm).

#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace pdfProbe {

// The text of each page, its runs of white space made one space: a wrapped line reads whole.
inline QStringList pages(const QString& path) {
    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"),
                    {QStringLiteral("-enc"), QStringLiteral("UTF-8"), path, QStringLiteral("-")});
    if (!pdftotext.waitForFinished(30000) || pdftotext.exitCode() != 0)
        return {};
    QStringList pages = QString::fromUtf8(pdftotext.readAllStandardOutput()).split(u'\f');
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    for (QString& page : pages)
        page = page.simplified();
    return pages;
}

// One page, from 1, rasterised in grey at `dpi`; a line thinner than a pixel is painted as
// pale as its share of the pixel, as a copier sees it, not made a whole black pixel.
inline QImage picture(const QString& path, int page, int dpi) {
    QProcess pdftoppm;
    const QString number = QString::number(page);
    pdftoppm.start(QStringLiteral("pdftoppm"),
                   {QStringLiteral("-gray"), QStringLiteral("-thinlinemode"),
                    QStringLiteral("shape"), QStringLiteral("-r"), QString::number(dpi),
                    QStringLiteral("-f"), number, QStringLiteral("-l"), number,
                    QStringLiteral("-singlefile"), path});
    if (!pdftoppm.waitForFinished(30000) || pdftoppm.exitCode() != 0)
        return {};
    return QImage::fromData(pdftoppm.readAllStandardOutput(), "PGM");
}

} // namespace pdfProbe
