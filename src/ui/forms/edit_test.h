#pragma once

#include "data.h"
#include "forms/add_test.h"
#include "forms/job_lines.h"
#include "screen.h"

#include <QList>
#include <QPointer>

class InputForm;
class QLabel;
class QToolButton;
class SequenceJob;

// The form "Изменить тест": the add form's eight rows filled with a test as the server gave it.
// "ОК" starts a job that puts the test's new fields on the server and its questions back in
// their order (under a new id, the old test goes last); the form follows it, says why it
// stopped and offers "Продолжить", and closes when it is done. A line says beforehand that
// grades already given stay under the old name; scores out of order (2 < 3 < 4 < 5) are warned
// of once, and a second "ОК" saves them so.
class EditTest final : public Screen {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EditTest)

public:
    // `shown` are the tests on show, whose ids a new id must not take.
    EditTest(Test test, QList<Test> shown, QWidget* parent = nullptr);
    ~EditTest() override;

    // The test as it will be sent: the fields left as filled exactly as received, those typed
    // lower-cased as the add form sends them (the class as typed).
    Test edited() const;

Q_SIGNALS:
    // The change is complete; the form closes right after.
    void saved(const Test& test);

private:
    void submit();

    Test m_test;
    QList<Test> m_shown;
    InputForm* m_form = nullptr;
    TestRows m_rows;
    JobLines m_lines;
    QString m_warned; // the warning shown by the last "ОК"
    QPointer<SequenceJob> m_job;
};
