#include "lists/lazy_list.h"

#include "helper.h"

#include <QApplication>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// What a control's description was before the list added its place to it, and what the list
// set: a card rebound to another row has its description set anew by its screen.
constexpr char ownDescription[] = "lazyListOwnDescription";
constexpr char setDescription[] = "lazyListSetDescription";

bool isTabStop(const QWidget* widget) {
    return (widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled() && !widget->isHidden();
}

} // namespace

LazyList::LazyList(QWidget* parent)
    : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
}

void LazyList::setRows(qsizetype count, CardFactory factory, CardRebinder rebind) {
    const qsizetype focused = focusedRow();
    dropAllCards();
    m_count = count;
    m_factory = std::move(factory);
    m_rebind = std::move(rebind);
    m_currentRow = std::clamp<qsizetype>(m_currentRow, 0, std::max<qsizetype>(0, count - 1));
    updateScrollRange();
    layoutCards();
    if (focused >= 0 && count > 0)
        focusRow(std::min(focused, count - 1));
}

QWidget* LazyList::liveCard(qsizetype row) const {
    const auto it = m_cards.find(row);
    return it == m_cards.end() ? nullptr : it->second;
}

qsizetype LazyList::focusedRow() const {
    const QWidget* focus = QApplication::focusWidget();
    if (!focus || !viewport()->isAncestorOf(focus))
        return -1;
    for (const auto& [row, card] : m_cards) {
        if (card == focus || card->isAncestorOf(focus))
            return row;
    }
    return -1;
}

int LazyList::rowHeight() const {
    return std::max(1, getHeight(this) + 2 * margin);
}

void LazyList::setReadableCardWidth(int width) {
    m_readableWidth = width;
    updateScrollRange();
    layoutCards();
}

int LazyList::columnCount() const {
    // From the list's own width, which holds its scroll bar: a bar coming or going with the
    // number of lines would otherwise change the columns, and they the lines.
    if (m_readableWidth <= 0)
        return 1;
    return std::max(1, width() / (m_readableWidth + 2 * margin));
}

qsizetype LazyList::lineCount() const {
    const int columns = columnCount();
    return (m_count + columns - 1) / columns;
}

void LazyList::dropAllCards() {
    for (auto& [row, card] : m_cards)
        delete card;
    m_cards.clear();
}

void LazyList::updateScrollRange() {
    const qint64 total = qint64(lineCount()) * rowHeight();
    const int viewHeight = viewport()->height();
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, int(std::clamp<qint64>(total - viewHeight, 0, INT_MAX)));
    bar->setPageStep(viewHeight);
    bar->setSingleStep(std::max(1, rowHeight() / 3));
}

void LazyList::layoutCards() {
    const int step = rowHeight();
    const int cardHeight = step - 2 * margin;
    const int columns = columnCount();
    const int cellWidth = viewport()->width() / columns;
    // Card contents are sized from the window when built, so a new window size builds them
    // anew (the focus staying on its row); the view narrowing for its scroll bar only moves them.
    const int windowWidth = window()->width();
    if (cardHeight != m_builtForHeight || windowWidth != m_builtForWidth) {
        const qsizetype focused = focusedRow();
        dropAllCards();
        m_builtForHeight = cardHeight;
        m_builtForWidth = windowWidth;
        if (focused >= 0 && focused < m_count) {
            scrollToRow(focused);
            focusRow(focused);
            return; // focusRow has laid the cards out
        }
    }

    // A window of lines of one size wherever the view stands (the lines in view and spares on
    // both sides, more on one side at an end), so a scroll puts the cards that leave to the
    // rows that enter and never builds or drops one.
    const int offset = verticalScrollBar()->value();
    const qsizetype lines = viewport()->height() / step + 2 + 2 * spareRows;
    const qsizetype firstLine = std::clamp<qsizetype>(offset / step - spareRows, 0,
                                                      std::max<qsizetype>(0, lineCount() - lines));
    const qsizetype first = firstLine * columns;
    const qsizetype last = std::min<qsizetype>(m_count, (firstLine + lines) * columns) - 1;

    // A card holding the focus stays, out of view if scrolled there: the focus stays on its row.
    const QWidget* focus = QApplication::focusWidget();
    const auto holdsFocus = [focus](const QWidget* card) {
        return focus && (card == focus || card->isAncestorOf(focus));
    };
    std::vector<QWidget*> spare;
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        if ((it->first < first || it->first > last) && !holdsFocus(it->second)) {
            QWidget* card = it->second;
            if (m_rebind)
                spare.push_back(card);
            else
                delete card;
            it = m_cards.erase(it);
        } else {
            ++it;
        }
    }
    for (qsizetype row = first; row <= last && m_factory; ++row) {
        QWidget*& card = m_cards[row];
        if (!card && !spare.empty() && m_rebind(row, spare.back())) {
            card = spare.back();
            spare.pop_back();
        }
        if (!card) {
            card = m_factory(row, viewport());
            prepareCard(card);
            card->show();
        }
    }
    for (const auto& [row, card] : m_cards)
        card->setGeometry(int(row % columns) * cellWidth + margin,
                          int(row / columns * step - offset) + margin, cellWidth - 2 * margin,
                          cardHeight);
    qDeleteAll(spare);
}

void LazyList::prepareCard(QWidget* card) {
    // A card with no control of its own (a grade row) is itself the stop.
    if (tabStops(card).isEmpty())
        card->setFocusPolicy(Qt::StrongFocus);
    if (card->focusPolicy() & Qt::TabFocus)
        card->installEventFilter(this);
    for (QWidget* child : card->findChildren<QWidget*>()) {
        if (child->focusPolicy() & Qt::TabFocus)
            child->installEventFilter(this);
    }
}

QList<QWidget*> LazyList::tabStops(QWidget* card) const {
    QList<QWidget*> stops;
    if (isTabStop(card))
        stops.append(card);
    // In the order the card made them: its body before its bin.
    for (QWidget* child : card->findChildren<QWidget*>()) {
        if (isTabStop(child) && child->isVisibleTo(card))
            stops.append(child);
    }
    return stops;
}

void LazyList::scrollToRow(qsizetype row) {
    const qint64 step = rowHeight();
    const qint64 top = row / columnCount() * step;
    const qint64 viewHeight = viewport()->height();
    QScrollBar* bar = verticalScrollBar();
    if (top < bar->value())
        bar->setValue(int(std::min<qint64>(top, INT_MAX)));
    else if (top + step > bar->value() + viewHeight)
        bar->setValue(int(std::min<qint64>(top + step - viewHeight, INT_MAX)));
}

bool LazyList::focusRow(qsizetype row, bool last) {
    if (row < 0 || row >= m_count)
        return false;
    scrollToRow(row);
    if (!liveCard(row))
        layoutCards();
    QWidget* card = liveCard(row);
    if (!card)
        return false;
    const QList<QWidget*> stops = tabStops(card);
    if (stops.isEmpty())
        return false;
    QWidget* target = last ? stops.last() : stops.first();
    m_currentRow = row;
    describePosition(target, row);
    const bool moving = std::exchange(m_moving, true);
    target->setFocus(last ? Qt::BacktabFocusReason : Qt::TabFocusReason);
    m_moving = moving;
    return true;
}

void LazyList::describePosition(QWidget* control, qsizetype row) {
    QString own = control->accessibleDescription();
    if (own == control->property(setDescription).toString())
        own = control->property(ownDescription).toString();
    const QString place = u"%1 из %2"_s.arg(row + 1).arg(m_count);
    const QString described = own.isEmpty() ? place : own + u", "_s + place;
    control->setProperty(ownDescription, own);
    control->setProperty(setDescription, described);
    control->setAccessibleDescription(described);
}

bool LazyList::focusNextPrevChild(bool next) {
    const qsizetype row = focusedRow();
    if (row < 0) {
        // The list itself has the focus (or none of its cards does): Tab goes into the rows.
        if (hasFocus() && next && focusRow(m_currentRow))
            return true;
        return leaveList(next);
    }
    const QList<QWidget*> stops = tabStops(liveCard(row));
    const qsizetype at = stops.indexOf(QApplication::focusWidget());
    if (at >= 0 && at + (next ? 1 : -1) >= 0 && at + (next ? 1 : -1) < stops.size()) {
        QWidget* target = stops.at(at + (next ? 1 : -1));
        describePosition(target, row);
        const bool moving = std::exchange(m_moving, true);
        target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        m_moving = moving;
        return true;
    }
    if (focusRow(row + (next ? 1 : -1), !next))
        return true;
    return leaveList(next);
}

bool LazyList::leaveList(bool next) {
    // The window's focus chain, from this list, past everything inside it.
    QWidget* widget = this;
    for (;;) {
        widget = next ? widget->nextInFocusChain() : widget->previousInFocusChain();
        if (!widget || widget == this)
            return false;
        if (isAncestorOf(widget))
            continue;
        if (isTabStop(widget) && widget->isVisible() && widget->window() == window()) {
            widget->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
}

void LazyList::keyPressEvent(QKeyEvent* event) {
    qsizetype row = focusedRow();
    if (row < 0 && hasFocus())
        row = m_currentRow;
    if (row < 0 || m_count == 0) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    const qsizetype target = rowOfKey(event->key(), row);
    if (target < 0) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    focusRow(target);
    event->accept();
}

qsizetype LazyList::rowOfKey(int key, qsizetype row) const {
    const qsizetype columns = columnCount();
    const qsizetype last = m_count - 1;
    const qsizetype lastLineStart = last / columns * columns;
    const qsizetype page = std::max<qsizetype>(1, viewport()->height() / rowHeight()) * columns;
    // The list itself focused: the first key into it leads to the row it holds.
    const qsizetype ahead = hasFocus() ? 0 : 1;
    switch (key) {
    case Qt::Key_Up:
        return row >= columns ? row - columns : row;
    case Qt::Key_Down:
        // A column that the last line lacks leads down to that line's last card.
        return row < lastLineStart ? std::min(row + ahead * columns, last) : row;
    case Qt::Key_Left:
        return columns > 1 ? std::max<qsizetype>(row - 1, 0) : -1;
    case Qt::Key_Right:
        return columns > 1 ? std::min(row + ahead, last) : -1;
    // A page up or down keeps the column, as far as the list reaches.
    case Qt::Key_PageUp:
        return row - page >= 0 ? row - page : row % columns;
    case Qt::Key_PageDown:
        return row + page <= last ? row + page : std::min(lastLineStart + row % columns, last);
    case Qt::Key_Home:
        return 0;
    case Qt::Key_End:
        return last;
    default:
        return -1;
    }
}

void LazyList::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    // Tab into the list leads to its first row, Shift+Tab to its last; focus given otherwise
    // (a screen putting it back here) stays on the list, where the arrows lead into the rows.
    if (event->reason() == Qt::TabFocusReason)
        focusRow(0);
    else if (event->reason() == Qt::BacktabFocusReason)
        focusRow(m_count - 1, true);
}

bool LazyList::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        auto* control = static_cast<QWidget*>(watched);
        const qsizetype row = focusedRow();
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        const QList<QWidget*> stops = row >= 0 ? tabStops(liveCard(row)) : QList<QWidget*>();
        // The window's chain holds the cards in the order they were made, not by row: coming
        // from outside, Tab leads to the first row and Shift+Tab to the last.
        if (!m_moving && reason == Qt::TabFocusReason && (row != 0 || stops.value(0) != control)) {
            focusRow(0);
        } else if (!m_moving && reason == Qt::BacktabFocusReason &&
                   (row != m_count - 1 || stops.value(stops.size() - 1) != control)) {
            focusRow(m_count - 1, true);
        } else if (row >= 0) {
            m_currentRow = row;
            describePosition(control, row);
        }
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

void LazyList::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
    layoutCards();
}

void LazyList::scrollContentsBy(int, int) {
    layoutCards();
}

bool LazyList::viewportEvent(QEvent* event) {
    // The window may change height while this list keeps its own size (a title bar
    // grows, say): cards follow the window, so check on every layout request.
    if (event->type() == QEvent::LayoutRequest) {
        updateScrollRange();
        layoutCards();
    }
    return QAbstractScrollArea::viewportEvent(event);
}
