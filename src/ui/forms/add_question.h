#pragma once

#include "data.h"
#include "forms/job_lines.h"
#include "screen.h"

#include <QPointer>
#include <memory>
#include <qcoro/qcorotask.h>

class InputForm;
class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;
class SequenceJob;
struct QuestionEdit;

// The form that adds a question to the current test. The chosen type decides
// which rows are shown; every input keeps its text while hidden and is sent
// all the same. "ОК" sends the question and closes the form once the server has taken it; a
// refusal or no answer keeps the form with what was typed and says why, and "ОК" again sends it
// again, the test read first so that a question stored already is not sent twice. A correct
// answer not among the options, or matching sides of unequal length, are said once first.
//
// Made with a question to edit, it is titled "Изменить вопрос" and filled with it;
// "ОК" saves the edit in the question's place and closes the form, or, when the saving stopped,
// stays open with everything typed, says why and offers "Продолжить".
class AddQuestion final : public Screen {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AddQuestion)

public:
    explicit AddQuestion(QWidget* parent = nullptr);
    explicit AddQuestion(const QuestionEdit& edit, QWidget* parent = nullptr);
    ~AddQuestion() override;

    // The type sent ("wr", "ch" or "co") and the label the drop-down shows for it.
    QString typeCode() const;
    QString typeLabel() const;

Q_SIGNALS:
    // The edit is saved under this text; the form closes right after.
    void saved(const QString& question);

private:
    AddQuestion(const QString& title, QWidget* parent);
    void showRowsOfType();
    void submit();
    NewQuestion typed() const;
    void fill(const QuestionEdit& edit);
    void save(const NewQuestion& edited);
    void add(const NewQuestion& question);
    void setEditable(bool editable);
    void closeWhenDone();
    // The edit another teacher's change stopped is given up: back to the list, which shows theirs.
    void giveUp();

    InputForm* m_form = nullptr;
    QLineEdit* m_question = nullptr;
    QComboBox* m_type = nullptr;
    QLineEdit* m_answers = nullptr;
    QLineEdit* m_comparable = nullptr;
    QLineEdit* m_comparableTo = nullptr;
    QLineEdit* m_correctAnswer = nullptr;
    QLineEdit* m_score = nullptr;
    // Only when editing.
    std::unique_ptr<QuestionEdit> m_edit;
    NewQuestion m_filled;
    JobLines m_lines;
    QPointer<SequenceJob> m_job;
    QString m_warned; // the warning shown by the last "ОК"
};
