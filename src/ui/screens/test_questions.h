#pragma once

#include "data.h"
#include "screen.h"

#include <QList>

class ListBody;

// The questions of the current test: the bin deletes a question, the plus
// button opens the add-question form. It fetches nothing itself.
class TestQuestions final : public Screen {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TestQuestions)

public:
    explicit TestQuestions(QWidget* parent = nullptr);
    ~TestQuestions() override;

    // Listens to the question list, whose next announcement fills this screen.
    void attach(AppLogic& shared) override;

private:
    void showQuestions(const QList<Question>& questions);

    ListBody* m_body = nullptr;
    // The list last announced: AppLogic refills its own before announcing the next one.
    QList<Question> m_questions;
};
