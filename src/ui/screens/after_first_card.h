#pragma once

#include <QList>
#include <QObject>
#include <functional>

class QWidget;

// The steps of a start that the grades screen's first card does not need (icons, Qt's own
// translations, the window's icon): held until that card has been painted, and run on the turn
// after, so that the teacher sees the first grade as soon as a bare window would show it. They
// run too once the first list came with no card to paint (a failure, no grades, the table), or
// when `bound` has passed without either, so they are never held for long.
class AfterFirstCard final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AfterFirstCard)

public:
    explicit AfterFirstCard(QObject* parent);
    ~AfterFirstCard() override;

    // Held until the wait is over; run at once after it.
    void add(std::function<void()> step);
    // The first card built: its first paint ends the wait. Later cards are not watched.
    void watch(QWidget* card);
    // The first list came with no card to paint: the wait ends on the next turn.
    void noCard();
    bool over() const { return m_over; }

private:
    void finish();

    QList<std::function<void()>> m_steps;
    bool m_watching = false;
    bool m_over = false;
};
