/*
 * Runs a callback at a widget's first paint through an event filter that then removes itself. The
 * start-up mark is one such callback, with a process-wide flag on top.
 */
#include "cards/first_paint.h"

#include <QEvent>
#include <QWidget>
#include <cstdio>
#include <ctime>
#include <utility>

namespace {

class FirstPaintWatch final : public QObject {
    Q_DISABLE_COPY_MOVE(FirstPaintWatch)

public:
    FirstPaintWatch(QWidget* widget, std::function<void()> then)
        : QObject(widget)
        , m_then(std::move(then)) {
        widget->installEventFilter(this);
    }
    ~FirstPaintWatch() override = default;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && m_then) {
            watched->removeEventFilter(this);
            deleteLater();
            // The member is emptied before the call, so a paint arriving while the callback runs,
            // or before the deferred deletion, cannot run it twice.
            std::exchange(m_then, {})();
        }
        return false;
    }

private:
    std::function<void()> m_then;
};

// Set once a marked card has been painted, so later cards are not watched.
bool cardPainted = false;

} // namespace

void whenFirstPainted(QWidget* widget, std::function<void()> then) {
    // The widget owns the watch: if it is destroyed unpainted, `then` never runs.
    new FirstPaintWatch(widget, std::move(then));
}

void markFirstCardPaint(QWidget* card) {
    static const bool wanted = qEnvironmentVariableIsSet("ZACHET_FIRST_CARD_MARK");
    if (!wanted || cardPainted)
        return;
    whenFirstPainted(card, [] {
        // Several cards may be marked before any is painted, each with its own watch; the flag
        // lets one print.
        if (std::exchange(cardPainted, true))
            return;
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        std::printf("zachet: first card painted at %lld\n",
                    static_cast<long long>(now.tv_sec) * 1000000000 + now.tv_nsec);
        std::fflush(stdout);
    });
}
