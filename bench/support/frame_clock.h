#pragma once

#include <QApplication>
#include <QElapsedTimer>

class QEventLoop;

// The screen benches' application: notes the end of every frame the window draws and whether
// a card was painted in it, and waits for the next such frame.
class FrameClock final : public QApplication {
public:
    using QApplication::QApplication;

    QWidget* window = nullptr;
    QElapsedTimer clock;
    qint64 lastFrameEnd = -1;
    bool cardPainted = false;

    bool notify(QObject* receiver, QEvent* event) override;

    // Runs the event loop until the next frame with cards has been drawn; false after 20 s.
    // An event loop of its own, since a polling wait would add its pauses to the figures.
    bool nextFrame();

    // Nanoseconds from `start` to the end of the next frame with cards, or -1 after 20 s.
    qint64 untilNextFrame(qint64 start) { return nextFrame() ? lastFrameEnd - start : -1; }

private:
    QEventLoop* m_waiting = nullptr;
};
