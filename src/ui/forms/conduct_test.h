#pragma once

#include "data.h"
#include "screen.h"
#include "sitting_json.h"

#include <qcoro/qcorotask.h>

class InputForm;
class QLabel;
class QLineEdit;
class QSpinBox;
class QToolButton;

// The form «Провести тест»: the classes that sit the test (its own first, others added after
// «, »), the time each pupil has (none, or minutes) and the attempts (1 by default). «Начать»
// opens the sitting on the server once, however often it is pressed, and puts the projector
// screen in the form's place; a refusal or no answer keeps the form as it was and says why.
class ConductTest final : public Screen {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConductTest)

public:
    explicit ConductTest(Test test, QWidget* parent = nullptr);
    ~ConductTest() override;

Q_SIGNALS:
    // The server opened the sitting; the projector screen takes the form's place right after.
    void opened(const SittingRecord& sitting);

private:
    QCoro::Task<> start();

    Test m_test;
    InputForm* m_form = nullptr;
    QLineEdit* m_classes = nullptr;
    QSpinBox* m_minutes = nullptr;
    QSpinBox* m_attempts = nullptr;
    QToolButton* m_start = nullptr;
    QLabel* m_note = nullptr;
    bool m_starting = false;
};
