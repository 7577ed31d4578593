#pragma once

#include "screen.h"

class InputForm;
class QComboBox;
class QLineEdit;

// The form that adds a question to the current test. The chosen type decides
// which rows are shown; every input keeps its text while hidden and is sent
// all the same. "ОК" sends the question and closes the form at once.
class AddQuestion final : public Screen {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AddQuestion)

public:
    explicit AddQuestion(QWidget* parent = nullptr);
    ~AddQuestion() override;

    // The type sent ("wr", "ch" or "co") and the label the drop-down shows for it.
    QString typeCode() const;
    QString typeLabel() const;

private:
    void showRowsOfType();
    void submit();

    InputForm* m_form = nullptr;
    QLineEdit* m_question = nullptr;
    QComboBox* m_type = nullptr;
    QLineEdit* m_answers = nullptr;
    QLineEdit* m_comparable = nullptr;
    QLineEdit* m_comparableTo = nullptr;
    QLineEdit* m_correctAnswer = nullptr;
    QLineEdit* m_score = nullptr;
};
