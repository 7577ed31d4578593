#pragma once

#include "data.h"
#include "screen.h"

#include <QHash>
#include <QList>
#include <QPointer>

class ConnectionLine;
class ListBody;
class ListFetch;
class QuestionReading;
class UnfinishedLine;
class QuestionOrder;
class SequenceJob;
class UndoBar;

// The questions of the current test: the bin deletes a question, the plus
// button opens the add-question form. It fetches the list itself only with F5, after a fetch
// failed (the connection line says why) and after a change of this test stopped, which its
// unfinished line then offers to finish. A card's menu
// (or F2, or a double-click) opens the question in the edit form and moves it up or
// down (Ctrl+↑, Ctrl+↓); a deletion can be undone from the bar it leaves.
class TestQuestions final : public Screen {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TestQuestions)

public:
    explicit TestQuestions(QWidget* parent = nullptr);
    ~TestQuestions() override;

    // Listens to the question list, whose next announcement fills this screen.
    void attach(AppLogic& shared) override;

private:
    void showQuestions(const QList<Question>& questions);
    void drawQuestions();
    void move(qsizetype row, int delta);
    // The row's question and every other one with its text, which a removal by text takes too.
    void deleteQuestion(qsizetype row);
    // `questions` put back where they stood in `before`.
    void undoDeletion(const QString& tableName, const QList<Question>& before,
                      const QList<Question>& questions);
    void edit(qsizetype row);
    QString tableName() const;

    ListBody* m_body = nullptr;
    UndoBar* m_undoBar = nullptr;
    ConnectionLine* m_connection = nullptr;
    UnfinishedLine* m_unfinished = nullptr;
    ListFetch* m_fetch = nullptr;
    // Where the focus goes when the next list shows: the first card with this text, else this row.
    QString m_focusText;
    qsizetype m_focusRow = -1;
    // The list last announced: AppLogic refills its own before announcing the next one.
    QList<Question> m_questions;
    // The texts whose removal has been sent, with the job that sends it.
    QHash<QString, QPointer<SequenceJob>> m_deleting;
    QuestionReading* m_reading = nullptr;
    QuestionOrder* m_order = nullptr;
};
