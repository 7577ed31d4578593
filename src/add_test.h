#pragma once

#include "screen.h"

// The form that adds a new test.
class AddTest final : public Screen {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AddTest)

public:
    explicit AddTest(QWidget* parent = nullptr);
    ~AddTest() override;
};
