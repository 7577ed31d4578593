#pragma once

#include "screen.h"

#include <array>

class InputForm;
class QLineEdit;

// The eight rows of a test's form, added to `form` in the order the add form shows them.
struct TestRows {
    QLineEdit* testName = nullptr;
    QLineEdit* tableName = nullptr;
    QLineEdit* author = nullptr;
    std::array<QLineEdit*, 4> scores{}; // for the grades two to five
    QLineEdit* classNumber = nullptr;
};
TestRows addTestRows(InputForm* form);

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
    TestRows m_rows;
};
