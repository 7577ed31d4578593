#pragma once

#include "forms/job_lines.h"
#include "screen.h"

#include <QPointer>
#include <array>
#include <optional>

class InputForm;
class QLineEdit;
class SequenceJob;
struct FormWarning;
struct Test;

// The eight rows of a test's form, added to `form` in the order the add form shows them.
struct TestRows {
    QLineEdit* testName = nullptr;
    QLineEdit* tableName = nullptr;
    QLineEdit* author = nullptr;
    std::array<QLineEdit*, 4> scores{}; // for the grades two to five
    QLineEdit* classNumber = nullptr;
};
TestRows addTestRows(InputForm* form);
// The score row a warning of the test's fields stands under.
QLineEdit* warnedRow(const TestRows& rows, const FormWarning& warning);

// A test form's column: the rows, and under them the lines that follow the saving. The column
// becomes the form's body; the lines are named NAMEProgress and NAMEFailure.
struct FormColumn {
    QWidget* body = nullptr;
    class QVBoxLayout* lines = nullptr;
};
FormColumn formColumn(QWidget* parent, InputForm* form);

// The form that adds a new test: eight rows, all of them to be filled in.
// "ОК" sends the test and asks for the test list anew; the form closes once the server has
// taken the test. A refusal or no answer keeps it open with what was typed and says why; "ОК"
// again sends it again, the server read first so that a test stored already is not sent twice.
// Scores out of order are said once before anything goes.
class AddTest final : public Screen {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AddTest)

public:
    explicit AddTest(QWidget* parent = nullptr);
    ~AddTest() override;

private:
    void submit();
    Test typed() const;
    void setEditable(bool editable);

    InputForm* m_form = nullptr;
    TestRows m_rows;
    JobLines m_lines;
    QPointer<SequenceJob> m_job;
    QString m_warned; // the warning shown by the last "ОК"
};
