/*
 * Watches marked cards with event filters and prints the real-time clock at the first paint among
 * them. The filters share one flag, so of several cards marked beforehand just the first painted
 * prints.
 */
#include "cards/first_card_mark.h"

#include <QEvent>
#include <QWidget>
#include <cstdio>
#include <ctime>

namespace {

// Set once a card has been painted, so later cards are not watched.
bool painted = false;

class FirstPaintWatch final : public QObject {
    Q_DISABLE_COPY_MOVE(FirstPaintWatch)

public:
    using QObject::QObject;
    ~FirstPaintWatch() override = default;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !painted) {
            painted = true;
            timespec now{};
            clock_gettime(CLOCK_REALTIME, &now);
            std::printf("zachet: first card painted at %lld\n",
                        static_cast<long long>(now.tv_sec) * 1000000000 + now.tv_nsec);
            std::fflush(stdout);
            // This method still runs on the filter, hence the deferred deletion.
            watched->removeEventFilter(this);
            deleteLater();
        }
        // False lets the paint go on to the card.
        return false;
    }
};

} // namespace

void markFirstCardPaint(QWidget* card) {
    // The environment is read once, at the first call.
    static const bool wanted = qEnvironmentVariableIsSet("ZACHET_FIRST_CARD_MARK");
    if (wanted && !painted)
        card->installEventFilter(new FirstPaintWatch(card));
}
