#pragma once

#include <QFrame>
#include <QPointer>

class AppLogic;
class QLabel;
class QToolButton;
class SequenceJob;

// The line on the grades screen that offers to finish a change the program did not finish the
// last time it ran (closed anyway, killed, the power cut): «Не завершено: …. Продолжить?» with
// "Продолжить" and "Отказаться". While the job runs it shows its progress, should it stop, why;
// when it is done the next unfinished one is offered, and the line goes with the last.
class UnfinishedLine final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UnfinishedLine)

public:
    explicit UnfinishedLine(QWidget* parent = nullptr);
    ~UnfinishedLine() override;

    void attach(AppLogic& logic);
    QString text() const;

private:
    void offerNext();
    void showJob();
    void goOn();
    void giveUp();

    AppLogic* m_logic = nullptr;
    QPointer<SequenceJob> m_job;
    QLabel* m_text = nullptr;
    QToolButton* m_continue = nullptr;
    QToolButton* m_giveUp = nullptr;
};
