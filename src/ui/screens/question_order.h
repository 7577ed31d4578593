#pragma once

#include "data.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

class AppLogic;
class SequenceJob;
class UndoBar;

// The order of a test's questions as the teacher moves them: each move shows at once, moves
// made in quick succession are gathered into one plan of the sequence engine, and while that is
// saved the undo bar of the screen says «Сохраняется…» (and, should it stop, why, with
// «Продолжить»). A move made while a plan is saved goes into the next one.
class QuestionOrder final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QuestionOrder)

public:
    QuestionOrder(UndoBar* bar, QObject* parent = nullptr);
    ~QuestionOrder() override;

    // Swaps the question at `row` with the one `delta` places away in `shown`, the list on show,
    // and returns its new row (the same when it cannot move).
    qsizetype move(AppLogic& logic, const QString& tableName, QList<Question>& shown, qsizetype row,
                   int delta);
    // Whether the server does not hold the order on show yet: a list that arrives meanwhile is
    // an older order.
    bool pending() const;

private:
    void save();

    UndoBar* m_bar;
    AppLogic* m_logic = nullptr;
    QString m_table;
    QTimer m_soon;
    // The order the server holds (or will, once the running plan is done) and the one on show.
    QList<Question> m_saved;
    QList<Question> m_wanted;
    QPointer<SequenceJob> m_job;
};
