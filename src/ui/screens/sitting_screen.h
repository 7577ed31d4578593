#pragma once

#include "data.h"
#include "screen.h"
#include "sitting_json.h"

#include <QList>
#include <qcoro/qcorotask.h>

class QLabel;
class QTableWidget;
class QTimer;
class QToolButton;

// The screen of an open sitting for the classroom's projector: the code in digits a back row
// reads, the pupils' page's address and its QR code with the code in it; then the counts, the
// time left and each pupil's state, refreshed every few seconds in place. A screen reader hears
// the counts when they change. «Завершить досрочно» asks first, then closes the sitting, and the
// server finishes the attempts still going. Leaving the screen leaves the sitting open: the
// test's menu lists it.
class SittingScreen final : public Screen {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SittingScreen)

public:
    SittingScreen(Test test, SittingRecord sitting, QWidget* parent = nullptr);
    ~SittingScreen() override;

    void attach(AppLogic& shared) override;
    // Between two refreshes: the counts follow the class closely enough, and a class of thirty
    // costs the server two small requests every few seconds.
    static constexpr int refreshMs = 3000;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<> refresh();
    void askToEnd();
    QCoro::Task<> end();
    void showProgress(const SittingProgress& progress);
    void showAttempts(const QList<AttemptRecord>& attempts);
    void showTimeLeft();
    // The code's digits and the QR code at sizes of the window's height.
    void fitToWindow();

    Test m_test;
    SittingRecord m_sitting;
    QList<AttemptRecord> m_attempts;
    QLabel* m_code = nullptr;
    QLabel* m_address = nullptr;
    QLabel* m_qr = nullptr;
    QLabel* m_counts = nullptr;
    QLabel* m_timeLeft = nullptr;
    QLabel* m_note = nullptr;
    QTableWidget* m_pupils = nullptr;
    QToolButton* m_end = nullptr;
    QTimer* m_timer = nullptr;
    bool m_refreshing = false;
    bool m_ending = false;
    int m_qrSide = 0;
};
