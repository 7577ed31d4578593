#pragma once

#include "data.h"
#include "pupil_check.h"
#include "screen.h"

#include <QList>
#include <optional>

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// A test as a pupil takes it, to try it out: one question a page, «Вопрос 3 из 12», its options
// without the correct ones marked, a matching as the left column with a list of the right one
// for each item, an input for a free answer. «Проверить» checks the page's answer against the
// key and «Далее» goes on (an answer left unchecked counts too); the last page gives the score
// and the grade by the test's thresholds.
// Nothing is sent to the server.
class PupilPreview final : public Screen {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PupilPreview)

public:
    PupilPreview(Test test, QList<Question> questions, QWidget* parent = nullptr);
    ~PupilPreview() override;

private:
    void showQuestion(qsizetype index);
    void showResult();
    void check();
    void next();
    PupilAnswer pageAnswer() const;
    void clearPage();
    void say(QLabel* label, const QString& text);

    Test m_test;
    QList<Question> m_questions;
    QList<std::optional<PupilAnswer>> m_answers;
    qsizetype m_index = 0;

    QScrollArea* m_scroll = nullptr;
    QWidget* m_page = nullptr;
    QVBoxLayout* m_lines = nullptr;
    QLabel* m_position = nullptr;
    QLabel* m_verdict = nullptr;
    QPushButton* m_check = nullptr;
    QPushButton* m_next = nullptr;
    // The page's inputs, by kind: the options, or a list for each left-hand item, or the field.
    QList<QAbstractButton*> m_options;
    QList<QComboBox*> m_pairs;
    QLineEdit* m_typed = nullptr;
};
