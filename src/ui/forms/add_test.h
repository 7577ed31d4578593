#pragma once

#include "screen.h"

#include <array>

class InputForm;
class QLineEdit;

// The form that adds a new test: eight rows, all of them to be filled in.
// "ОК" sends the test, asks for the test list anew and closes the form.
class AddTest final : public Screen {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AddTest)

public:
    explicit AddTest(QWidget* parent = nullptr);
    ~AddTest() override;

private:
    void submit();

    InputForm* m_form = nullptr;
    QLineEdit* m_testName = nullptr;
    QLineEdit* m_tableName = nullptr;
    QLineEdit* m_author = nullptr;
    std::array<QLineEdit*, 4> m_scores{}; // for the grades two to five
    QLineEdit* m_classNumber = nullptr;
};
