#pragma once

#include "server_address.h"

#include <memory>

class AppLogic;
class ScreenStack;

// The root of the application: its title, its locale and look, the one shared
// AppLogic (made when a screen first asks for it) and the window's screen stack
// with the grades screen at its bottom.
class MyApp final {
public:
    explicit MyApp(ServerAddress server);
    ~MyApp();
    MyApp(const MyApp&) = delete;
    MyApp& operator=(const MyApp&) = delete;

    static QString title();

    // Opens the window on the grades screen.
    void show();
    // For the smoke test of the demo: once the first grades are drawn, prints what the first card
    // shows and ends the event loop (status 1 when no card appears).
    void quitOnceGradesDrawn();

    AppLogic& appLogic();
    ScreenStack& window() { return *m_window; }

private:
    ServerAddress m_server;
    std::unique_ptr<AppLogic> m_appLogic;
    std::unique_ptr<ScreenStack> m_window;
};
