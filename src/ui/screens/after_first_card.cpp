#include "screens/after_first_card.h"

#include "cards/first_paint.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <chrono>

using namespace std::chrono_literals;

namespace {

// Past this the steps run though no card was painted: a server that is slow to answer, or a
// window that is not shown.
constexpr auto bound = 1s;

} // namespace

AfterFirstCard::AfterFirstCard(QObject* parent)
    : QObject(parent) {
    QTimer::singleShot(bound, this, &AfterFirstCard::finish);
}

AfterFirstCard::~AfterFirstCard() = default;

void AfterFirstCard::add(std::function<void()> step) {
    if (m_over)
        step();
    else
        m_steps.append(std::move(step));
}

void AfterFirstCard::watch(QWidget* card) {
    if (m_over || std::exchange(m_watching, true))
        return;
    // The card is painted and flushed within this turn; the steps follow on the next.
    whenFirstPainted(card, [self = QPointer(this)] {
        if (self)
            QTimer::singleShot(0, self, &AfterFirstCard::finish);
    });
}

void AfterFirstCard::noCard() {
    if (!m_over)
        QTimer::singleShot(0, this, &AfterFirstCard::finish);
}

void AfterFirstCard::finish() {
    if (std::exchange(m_over, true))
        return;
    for (const std::function<void()>& step : std::exchange(m_steps, {}))
        step();
}
