#pragma once

#include "screen.h"

// The form that adds a new question.
class AddQuestion final : public Screen {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AddQuestion)

public:
    explicit AddQuestion(QWidget* parent = nullptr);
    ~AddQuestion() override;
};
