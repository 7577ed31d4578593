#include "cards/card_line.h"

#include <QEvent>
#include <QPainter>

CardLine::CardLine(const QString& text, Width width, QWidget* parent)
    : QLabel(parent)
    , m_width(width) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(width == Width::Shares ? QSizePolicy::Expanding : QSizePolicy::Preferred,
                  QSizePolicy::Preferred);
    setLine(text);
}

void CardLine::setLine(const QString& text) {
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
    const int width = m_width == Width::Keeps ? textWidth() : 0;
    return QSize(width, fontMetrics().height()).grownBy(margins);
}

QSize CardLine::minimumSizeHint() const {
    return sizeHint();
}

void CardLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect room = contentsRect();
    const int flags = int(alignment()) | Qt::TextSingleLine;
    // Measured only when it may not fit: a line that keeps its width always does.
    if (m_width == Width::Keeps || textWidth() <= room.width())
        painter.drawText(room, flags, text());
    else
        painter.drawText(room, flags,
                         fontMetrics().elidedText(text(), Qt::ElideRight, room.width()));
}

void CardLine::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange)
        m_textWidth = -1;
    QLabel::changeEvent(event);
}
