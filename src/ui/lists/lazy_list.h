#pragma once

#include <QAbstractScrollArea>
#include <functional>
#include <map>

// A scrolling column of equal-height cards that keeps a widget only for the
// rows in view and a few beyond: a list costs what is visible, not its length.
// Each row is a card of getHeight() with a margin of 8 on every side.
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
    // scroll reuses the cards that leave the view for the rows that enter it.
    void setRows(qsizetype count, CardFactory factory, CardRebinder rebind = {});
    qsizetype rowCount() const { return m_count; }

    // The cards alive now, by row; a test or a screen reader sees only these.
    int liveCardCount() const { return int(m_cards.size()); }
    QWidget* liveCard(qsizetype row) const;

    static constexpr int margin = 8;
    // Rows built beyond each edge of the view, so a short scroll shows ready cards.
    static constexpr int spareRows = 3;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;

private:
    int rowHeight() const;
    void dropAllCards();
    void updateScrollRange();
    void layoutCards();

    qsizetype m_count = 0;
    CardFactory m_factory;
    CardRebinder m_rebind;
    std::map<qsizetype, QWidget*> m_cards;
    int m_builtForHeight = -1;
    int m_builtForWidth = -1;
};
