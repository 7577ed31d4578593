#pragma once

#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class QPagedPaintDevice;
class QPaintDevice;
class QPainter;
class QPen;
class QPointF;

// One row of a printed page: its height and how it draws itself from a top-left point.
// A gap is dropped where it would open a page.
struct PaperRow {
    qreal height = 0;
    std::function<void(QPainter&, const QPointF&)> draw;
    bool gap = false;
};

// Rows that share a page whenever they fit on one: a question is never cut where it fits.
// A block longer than a page goes on over the next, each page it goes on to headed by
// `continued` («Вопрос 3 (продолжение)») when it is given.
struct PaperBlock {
    QList<PaperRow> rows;
    QString continued;
};

// A part of a document that begins on a new page; its title stands at the foot of its pages.
struct PaperSection {
    QString title;
    QList<PaperBlock> blocks;
};

// The pages a section took, from 1.
struct SectionPages {
    int first = 0;
    int last = 0;
};

// Measures and builds rows for one paged device, in its own pixels.
class PaperWriter final {
public:
    explicit PaperWriter(QPaintDevice* device);

    qreal mm(qreal millimetres) const;
    qreal width() const;
    // The family every page uses, in points; Cyrillic is in it, and PDFs embed its glyphs.
    QFont font(qreal points, bool bold = false) const;
    qreal lineHeight(const QFont& font) const;
    qreal textWidth(const QString& text, const QFont& font) const;
    // The lines `text` takes in `width`; a line break in the text starts a new line.
    QStringList wrap(const QString& text, const QFont& font, qreal width) const;

    // The wrapped lines of `text`, each a row, from `indent` to the right edge less `right`.
    QList<PaperRow> paragraph(const QString& text, const QFont& font, qreal indent = 0,
                              qreal right = 0, Qt::Alignment align = Qt::AlignLeft) const;
    PaperRow gap(qreal millimetres) const;

private:
    QPaintDevice* m_device;
};

// Draws one line of text with its top at `topLeft`.
void drawTextLine(QPainter& painter, const QPointF& topLeft, const QString& text,
                  const QFont& font);

// The pen of every line and box: solid black and thick enough that a photocopy keeps it.
QPen inkPen(const PaperWriter& writer);

// Lays the sections out on the device's pages, each from a new page, and paints them with
// "стр. N из M" at the foot, counted within the section: each pupil's sheet is numbered on its
// own. The pages of each section in the whole document, in order.
QList<SectionPages> paintSections(QPagedPaintDevice& device, const QList<PaperSection>& sections);
