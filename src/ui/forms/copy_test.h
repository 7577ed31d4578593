#pragma once

#include "data.h"
#include "forms/job_lines.h"
#include "screen.h"

#include <QList>
#include <QPointer>

class InputForm;
class QLabel;
class QLineEdit;
class QToolButton;
class SequenceJob;

// The form "Копия теста": a new name, id and class for a copy of a test, filled with
// "NAME (копия)", the first free "TABLE_2", "TABLE_3", … and the test's class. "ОК" starts a job
// that reads the source's questions, posts the copy and then each question under
// its id, with the progress on show. A refused or unanswered request stops the copy
// and says why; "Продолжить" goes on from there, so nothing is posted twice. It
// never touches the test that is open.
class CopyTest final : public Screen {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CopyTest)

public:
    // `shown` are the tests on show, whose ids the copy must not take.
    CopyTest(Test source, QList<Test> shown, QWidget* parent = nullptr);
    ~CopyTest() override;

Q_SIGNALS:
    // The copy is complete; the form closes right after.
    void copied(const Test& copy);

private:
    void submit();

    Test m_source;
    QList<Test> m_shown;
    InputForm* m_form = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_tableName = nullptr;
    QLineEdit* m_classNumber = nullptr;
    JobLines m_lines;

    QPointer<SequenceJob> m_job;
};
