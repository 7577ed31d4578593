/*
 * Draws one line of text and answers size questions from font metrics alone. The width mode, fixed
 * at construction, decides both the size hint and the way of painting; setLine() and a font change
 * drop the cached width, which textWidth() measures again when next asked.
 */
#include "cards/card_line.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <QtMath>

CardLine::CardLine(const QString& text, Width width, QWidget* parent)
    : QLabel(parent)
    , m_width(width) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(width == Width::Shares ? QSizePolicy::Expanding : QSizePolicy::Preferred,
                  QSizePolicy::Preferred);
    setLine(text);
}

void CardLine::setLine(const QString& text) {
    // -1 means not measured; an empty text measures 0, which is kept like any other width.
    m_textWidth = -1;
    setText(text);
    setAccessibleName(text);
    setToolTip(text);
}

int CardLine::textWidth() const {
    if (m_textWidth < 0)
        m_textWidth = fontMetrics().horizontalAdvance(text());
    return m_textWidth;
}

QSize CardLine::sizeHint() const {
    const QMargins margins = contentsMargins();
    // A line that shares its room hints a width of 0, so a long text never widens the card.
    const int width = m_width == Width::Keeps ? textWidth() : 0;
    return QSize(width, fontMetrics().height()).grownBy(margins);
}

// The same as the hint, so a layout that honours minimum sizes does not squeeze a line that keeps
// its width.
QSize CardLine::minimumSizeHint() const {
    return sizeHint();
}

void CardLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect room = contentsRect();
    const int flags = int(alignment()) | Qt::TextSingleLine;
    if (m_width == Width::Keeps) {
        painter.drawText(room, flags, text()); // its room is the text's width
        return;
    }
    // One layout of the text both tells whether it fits and draws it, so a line shown for the
    // first time is shaped once.
    QTextLayout layout(text(), font(), this);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    if (!line.isValid() || line.naturalTextWidth() > room.width()) {
        painter.drawText(room, flags,
                         fontMetrics().elidedText(text(), Qt::ElideRight, room.width()));
        return;
    }
    const QRect placed =
        QStyle::alignedRect(layoutDirection(), alignment(),
                            QSize(qCeil(line.naturalTextWidth()), qCeil(line.height())), room);
    layout.draw(&painter, placed.topLeft());
}

void CardLine::changeEvent(QEvent* event) {
    // The cached width belongs to the old font.
    if (event->type() == QEvent::FontChange)
        m_textWidth = -1;
    QLabel::changeEvent(event);
}
