#pragma once

#include <QAbstractScrollArea>
#include <functional>
#include <map>

// A scrolling column of equal-height cards that keeps a widget only for the
// rows in view and a few beyond: a list costs what is visible, not its length.
// Each row is a card of getHeight() with a margin of 8 on every side. Given a readable card
// width, a wide list sets as many cards side by side as fit at that width, row after row
// across and then down: a grid whose lines cost what is visible as the rows do.
//
// The keyboard reaches every row, built or not: Tab and Shift+Tab go from card to card (a
// card's own controls, its bin say, in between), Up and Down by a line, Left and Right across
// one in a grid, PageUp and PageDown by a view's height, Home and End to the ends. The list
// scrolls to the focused card, building it first, and the focused control's description tells
// its place ("12 из 60").
class LazyList final : public QAbstractScrollArea {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LazyList)

public:
    // Builds the card of one row; the list owns, places and sizes it.
    using CardFactory = std::function<QWidget*(qsizetype row, QWidget* parent)>;
    // Puts a card that has scrolled out of view to another row; false when it cannot.
    using CardRebinder = std::function<bool(qsizetype row, QWidget* card)>;

    explicit LazyList(QWidget* parent = nullptr);

    // Drops every card and shows `count` rows built by `factory`. With `rebind`, a
    // scroll reuses the cards that leave the view for the rows that enter it. A row that
    // held the focus holds it again, as far as the new list reaches.
    void setRows(qsizetype count, CardFactory factory, CardRebinder rebind = {});
    qsizetype rowCount() const { return m_count; }

    // Cards at least `width` wide stand side by side, as many as fit in the list's width; at
    // 0 (as made) one column, whatever the width.
    void setReadableCardWidth(int width);
    // The cards side by side now.
    int columnCount() const;

    // The cards alive now, by row; a test or a screen reader sees only these.
    int liveCardCount() const { return int(m_cards.size()); }
    QWidget* liveCard(qsizetype row) const;

    // The row whose card holds the focus, or -1.
    qsizetype focusedRow() const;
    // Scrolls the row into view, builds its card when needed and focuses its first control
    // (its last one with `last`); false when there is no such row.
    bool focusRow(qsizetype row, bool last = false);

    static constexpr int margin = 8;
    // Lines of cards built beyond each edge of the view, so a short scroll shows ready cards.
    static constexpr int spareRows = 1;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int rowHeight() const;
    qsizetype lineCount() const;
    // The row a key leads to from `row`; `row` itself where it leads nowhere.
    qsizetype rowOfKey(int key, qsizetype row) const;
    void dropAllCards();
    void updateScrollRange();
    void layoutCards();
    void scrollToRow(qsizetype row);
    // A card's controls that Tab stops at, in order; a card with none takes the focus itself.
    QList<QWidget*> tabStops(QWidget* card) const;
    void prepareCard(QWidget* card);
    void describePosition(QWidget* control, qsizetype row);
    // Moves the focus to the first control outside the list after (or before) it.
    bool leaveList(bool next);

    qsizetype m_count = 0;
    int m_readableWidth = 0;
    CardFactory m_factory;
    CardRebinder m_rebind;
    std::map<qsizetype, QWidget*> m_cards;
    int m_builtForHeight = -1;
    int m_builtForWidth = -1;
    // The row focused last, where Tab into the list from outside does not lead.
    qsizetype m_currentRow = 0;
    // Set while the list moves the focus itself, so that a focus arriving from outside shows.
    bool m_moving = false;
};
