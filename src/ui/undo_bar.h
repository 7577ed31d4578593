#pragma once

#include "accessibility.h"

#include <QFrame>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <functional>

class LazyList;
class SequenceJob;
class QLabel;
class QShortcut;
class QToolButton;

// Gives the focus to the card of `row`, scrolled into view; to the list when there is none.
void focusCard(LazyList* list, qsizetype row);

// The bar that offers to take a deletion back: it lies over the bottom of its screen, left
// of the floating button, with a message, an optional note under it and "Отменить", which
// Ctrl+Z presses while the bar shows. It goes after its time-out, on undo, or when the next
// offer replaces it. A screen reader hears it when it appears.
//
// Once "Отменить" has started the job that takes the deletion back, the bar follows that job:
// its progress while it runs, and, should it stop, why, with "Продолжить" to go on; it goes when
// the job is done.
class UndoBar final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UndoBar)

public:
    static constexpr std::chrono::milliseconds defaultTimeout{10000};

    explicit UndoBar(QWidget* screen);
    ~UndoBar() override;

    void offer(const QString& message, const QString& note, std::function<void()> undo);
    // `doing` names what the job does while it runs: «Восстанавливается: 3 из 12».
    void follow(SequenceJob* job, const QString& doing = QStringLiteral("Восстанавливается"));
    void dismiss();
    // For tests that should not wait ten seconds.
    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

    QString message() const;
    QString note() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void undo();
    void place();
    void showJob();
    void setMessage(const QString& message, const QString& note);

    QLabel* m_message = nullptr;
    QLabel* m_note = nullptr;
    QToolButton* m_undo = nullptr;
    QShortcut* m_shortcut = nullptr;
    QTimer m_timer;
    std::chrono::milliseconds m_timeout = defaultTimeout;
    std::function<void()> m_action;
    QPointer<SequenceJob> m_job;
    QString m_doing;
    QMetaObject::Connection m_jobProgress;
    QMetaObject::Connection m_jobFinished;
};
