#include "lists/lazy_list.h"

#include "helper.h"

#include <QApplication>
#include <QResizeEvent>
#include <QScrollBar>
#include <algorithm>
#include <vector>

LazyList::LazyList(QWidget* parent)
    : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
}

void LazyList::setRows(qsizetype count, CardFactory factory, CardRebinder rebind) {
    dropAllCards();
    m_count = count;
    m_factory = std::move(factory);
    m_rebind = std::move(rebind);
    updateScrollRange();
    layoutCards();
}

QWidget* LazyList::liveCard(qsizetype row) const {
    const auto it = m_cards.find(row);
    return it == m_cards.end() ? nullptr : it->second;
}

int LazyList::rowHeight() const {
    return std::max(1, getHeight(this) + 2 * margin);
}

void LazyList::dropAllCards() {
    for (auto& [row, card] : m_cards)
        delete card;
    m_cards.clear();
}

void LazyList::updateScrollRange() {
    const qint64 total = qint64(m_count) * rowHeight();
    const int viewHeight = viewport()->height();
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, int(std::clamp<qint64>(total - viewHeight, 0, INT_MAX)));
    bar->setPageStep(viewHeight);
    bar->setSingleStep(std::max(1, rowHeight() / 3));
}

void LazyList::layoutCards() {
    const int step = rowHeight();
    const int cardHeight = step - 2 * margin;
    const int width = viewport()->width();
    // Card contents are sized from the window when built, so a new window size builds them
    // anew; the view narrowing for its scroll bar only moves them.
    const int windowWidth = window()->width();
    if (cardHeight != m_builtForHeight || windowWidth != m_builtForWidth) {
        dropAllCards();
        m_builtForHeight = cardHeight;
        m_builtForWidth = windowWidth;
    }

    const int offset = verticalScrollBar()->value();
    const qsizetype first = std::max<qsizetype>(0, offset / step - spareRows);
    const qsizetype last =
        std::min<qsizetype>(m_count - 1, (offset + viewport()->height()) / step + spareRows);

    // A card holding the focus is not reused: the focus would move to another row's record.
    std::vector<QWidget*> spare;
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        if (it->first < first || it->first > last) {
            QWidget* card = it->second;
            if (m_rebind && !card->isAncestorOf(QApplication::focusWidget()) && !card->hasFocus())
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
            card->show();
        }
        card->setGeometry(margin, int(row * step - offset) + margin, width - 2 * margin,
                          cardHeight);
    }
    qDeleteAll(spare);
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
