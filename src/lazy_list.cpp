/*
 * Shows a long list of equally high rows while keeping widgets for just the rows in view and a few
 * spare ones around them. The scroll bar's value is the pixel offset into the whole list;
 * layoutCards() turns it into a range of rows, deletes the cards outside it, builds the missing
 * ones through the factory and places them all. New rows, a resize and a layout request first
 * refresh the scroll range, then lay out the cards; scrolling just lays them out.
 */
#include "lazy_list.h"

#include "helper.h"

#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>

LazyList::LazyList(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
}

// The count and the factory are set before the range, because changing the range can move the bar
// and so lay out cards at once. Old cards go first, since they show the former rows.
void LazyList::setRows(qsizetype count, CardFactory factory)
{
    dropAllCards();
    m_count = count;
    m_factory = std::move(factory);
    updateScrollRange();
    layoutCards();
}

// Null for a row that has no card at present. A returned card may be deleted by the next scroll or
// resize, so it should not be kept.
QWidget* LazyList::liveCard(qsizetype row) const
{
    const auto it = m_cards.find(row);
    return it == m_cards.end() ? nullptr : it->second;
}

int LazyList::rowHeight() const
{
    // At least 1, because layoutCards() divides by it.
    return std::max(1, getHeight(this) + 2 * margin);
}

void LazyList::dropAllCards()
{
    for (auto& [row, card] : m_cards)
        delete card;
    m_cards.clear();
}

void LazyList::updateScrollRange()
{
    // Computed in 64 bits, as many rows can exceed an int. 100 rows of 50 pixels in a view of 400
    // give a range of 0 to 4600; a list shorter than the view gives 0.
    const qint64 total = qint64(m_count) * rowHeight();
    const int viewHeight = viewport()->height();
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, int(std::clamp<qint64>(total - viewHeight, 0, INT_MAX)));
    bar->setPageStep(viewHeight);
    bar->setSingleStep(std::max(1, rowHeight() / 3));
}

void LazyList::layoutCards()
{
    const int step = rowHeight();
    const int cardHeight = step - 2 * margin;
    const int width = viewport()->width();
    // Card contents are sized from the window when built, so a new size builds them anew.
    if (cardHeight != m_builtForHeight || width != m_builtForWidth) {
        dropAllCards();
        m_builtForHeight = cardHeight;
        m_builtForWidth = width;
    }

    const int offset = verticalScrollBar()->value();
    // With a step of 50, an offset of 500 and a view 400 high, the rows are 10 to 18, widened by
    // spareRows on both sides and cut to the list. An empty list gives last = -1, so no card is
    // kept or built.
    const qsizetype first = std::max<qsizetype>(0, offset / step - spareRows);
    const qsizetype last =
        std::min<qsizetype>(m_count - 1, (offset + viewport()->height()) / step + spareRows);

    for (auto it = m_cards.begin(); it != m_cards.end();) {
        if (it->first < first || it->first > last) {
            delete it->second;
            it = m_cards.erase(it);
        } else {
            ++it;
        }
    }
    for (qsizetype row = first; row <= last && m_factory; ++row) {
        // A row without a card gets a null entry here, which the reference then fills in place.
        QWidget*& card = m_cards[row];
        if (!card) {
            card = m_factory(row, viewport());
            card->show();
        }
        // Cards already built are placed again too, since their position depends on the offset:
        // row 12 with a step of 50 and an offset of 500 lies at 100 plus the margin.
        card->setGeometry(margin, int(row * step - offset) + margin, width - 2 * margin, cardHeight);
    }
}

void LazyList::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
    layoutCards();
}

// The distances are not needed, because positions are worked out from the bar's current value.
void LazyList::scrollContentsBy(int, int)
{
    layoutCards();
}

bool LazyList::viewportEvent(QEvent* event)
{
    // The window may change height while this list keeps its own size (a title bar
    // grows, say): cards follow the window, so check on every layout request.
    if (event->type() == QEvent::LayoutRequest) {
        updateScrollRange();
        layoutCards();
    }
    return QAbstractScrollArea::viewportEvent(event);
}
