#pragma once

#include "server_check.h"

#include <QStackedWidget>
#include <functional>

class AppLogic;
class Screen;

// The window's stack of full-window screens. Screens beneath the top keep
// their widgets and state and are shown again unchanged when uncovered.
class ScreenStack final : public QStackedWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScreenStack)

public:
    // The shared AppLogic is asked for when the first screen is pushed.
    explicit ScreenStack(std::function<AppLogic&()> sharedAppLogic, QWidget* parent = nullptr);

    // Takes ownership, hands the screen the shared AppLogic and shows it on top.
    void push(Screen* screen);
    // Closes the top screen; the bottom one stays.
    void pop();
    Screen* top() const;

Q_SIGNALS:
    // A screen's fetch met a server that wants a login, or refused the one given.
    void loginWanted(const ServerCheck& check);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::function<AppLogic&()> m_sharedAppLogic;
};
