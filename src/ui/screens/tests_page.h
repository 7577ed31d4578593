#pragma once

#include "data.h"
#include "screen.h"

#include <QList>
#include <functional>
#include <qcoro/qcorotask.h>

class ListBody;

// The list of tests stored on the server: a tap opens a test's questions, the
// bin deletes a test, the plus button opens the add-test form.
class TestsPage final : public Screen {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TestsPage)

public:
    explicit TestsPage(QWidget* parent = nullptr);
    ~TestsPage() override;

    // Listens to the test list and fetches it once for this opening.
    void attach(AppLogic& shared) override;

private:
    void showTests(const QList<Test>& tests);
    // A card's actions hold their own copy of its test.
    std::function<void()> removeAction(const Test& test);
    std::function<void()> openAction(const Test& test);
    // Makes the test current, fetches its questions and shows them until that screen closes.
    QCoro::Task<> openTest(Test test);

    ListBody* m_body = nullptr;
    // The list last announced: AppLogic refills its own before announcing the next one.
    QList<Test> m_tests;
    bool m_closed = false;
};
