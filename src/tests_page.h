#pragma once

#include "screen.h"

// The list of tests stored on the server.
class TestsPage final : public Screen {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TestsPage)

public:
    explicit TestsPage(QWidget* parent = nullptr);
    ~TestsPage() override;
};
