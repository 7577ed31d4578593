#pragma once

#include "screen.h"
#include "test_attempts.h"

#include <QList>

class QLabel;

// What one pupil answered to each question of a test and the key beside it, opened from their
// row of the results per question, for a teacher to talk them through it.
class PupilAnswers final : public Screen {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PupilAnswers)

public:
    PupilAnswers(const SittingAttempt& attempt, const QList<Question>& questions,
                 QWidget* parent = nullptr);
    ~PupilAnswers() override;

    // One a question, in the test's order.
    const QList<QLabel*>& lines() const { return m_lines; }

private:
    QList<QLabel*> m_lines;
};
