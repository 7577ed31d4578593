#pragma once

#include <QFrame>
#include <QPointer>
#include <QString>

class AppLogic;
class QLabel;
class QToolButton;
class SequenceJob;

// The line on the grades screen that offers to finish a change the program did not finish the
// last time it ran (closed anyway, killed, the power cut): «Не завершено: …. Продолжить?» with
// "Продолжить" and "Отказаться". While the job runs it shows its progress, should it stop, why;
// when it is done the next unfinished one is offered, and the line goes with the last. A change
// stopped by another teacher's says what they changed, with "Обновить и повторить" and
// "Отменить".
class UnfinishedLine final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UnfinishedLine)

public:
    explicit UnfinishedLine(QWidget* parent = nullptr);
    ~UnfinishedLine() override;

    void attach(AppLogic& logic);
    // On a test's own screen: the changes of that test's questions, those found in the journal
    // and those a form or bar started that stopped, as they stop.
    void attach(AppLogic& logic, const QString& tableName);
    QString text() const;

private:
    void offerNext();
    bool offered(const SequenceJob* job) const;
    void showJob();
    void goOn();
    void giveUp();

    AppLogic* m_logic = nullptr;
    QString m_tableName; // none on the grades screen, which offers every change found
    QPointer<SequenceJob> m_job;
    QLabel* m_text = nullptr;
    QToolButton* m_continue = nullptr;
    QToolButton* m_giveUp = nullptr;
};
