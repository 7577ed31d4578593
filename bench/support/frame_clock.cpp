// The frames a screen bench waits for: those the window draws with cards in them.
#include "frame_clock.h"

#include "cards/widgets.h"

#include <QEventLoop>
#include <QTimer>

bool FrameClock::notify(QObject* receiver, QEvent* event) {
    const QEvent::Type type = event->type();
    // Delivered first: the cards paint while the window handles its UpdateRequest, so afterwards
    // cardPainted is known and the time read includes the drawing.
    const bool result = QApplication::notify(receiver, event);
    if (type == QEvent::Paint && qobject_cast<Card*>(receiver))
        cardPainted = true;
    if (type == QEvent::UpdateRequest && receiver == window && cardPainted) {
        lastFrameEnd = clock.nsecsElapsed();
        cardPainted = false;
        if (m_waiting)
            m_waiting->quit();
    }
    return result;
}

bool FrameClock::nextFrame() {
    QEventLoop loop;
    m_waiting = &loop;
    // quit() ends the loop with 0 and the timeout with 1; the loop is the timer's context, so a
    // timeout left over cannot fire after it.
    QTimer::singleShot(20000, &loop, [&] { loop.exit(1); });
    const bool drawn = loop.exec() == 0;
    m_waiting = nullptr;
    return drawn;
}
