#pragma once

#include "http_exchange.h"
#include "server_address.h"

#include <QList>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class AppLogic;
class LoginDialog;
struct ServerCheck;
class QCoreApplication;
class ScreenStack;
class ServerSettings;

// The root of the application: its title, its locale and look, the one shared
// AppLogic (made when a screen first asks for it) and the window's screen stack
// with the grades screen at its bottom. With settings, the window keeps its place between runs
// and the grades screen's "Ещё" menu switches between the servers remembered there.
class MyApp final {
public:
    explicit MyApp(ServerAddress server, ServerSettings* settings = nullptr);
    ~MyApp();
    MyApp(const MyApp&) = delete;
    MyApp& operator=(const MyApp&) = delete;

    static QString title();
    // Qt's own texts (file dialogs, context menus, standard buttons) in Russian, as the window
    // speaks Russian whatever the desktop's language. False when Qt's translations are missing.
    static bool loadQtTranslations(QCoreApplication& app);

    // Sends the grades screen's first request before the window is built, for that screen to
    // take over: the server answers while the rest of the start-up runs.
    static void startFirstFetch(const ServerAddress& server, const ServerSettings* settings);

    // Opens the window on the grades screen.
    void show();
    // Runs step once the grades screen's first card has been painted (or it has none to paint).
    void afterFirstCard(std::function<void()> step);
    // For the smoke test of the demo: once the first grades are drawn, prints what the first card
    // shows and ends the event loop (status 1 when no card appears).
    void quitOnceGradesDrawn();

    AppLogic& appLogic();
    ScreenStack& window() { return *m_window; }

private:
    void switchServer(const ServerAddress& server);
    ExchangeAccess accessFor(const ServerAddress& server) const;
    // The name logged in with on the server in use, empty when none is known; nothing without
    // a login.
    std::optional<QString> account();
    // The window's title names the server in use and the account: «Зачёт — petrova на …».
    void nameServerInTitle();
    // The server asked for a login: the one in the keyring first, once, then the dialog.
    QCoro::Task<> logIn(ServerCheck check);
    void useLogin(const QByteArray& authorization);
    void logOut();

    ServerAddress m_server;
    ServerSettings* m_settings = nullptr;
    QPointer<LoginDialog> m_loginDialog;
    QList<ServerAddress> m_keyringTried;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::unique_ptr<AppLogic> m_appLogic;
    std::unique_ptr<ScreenStack> m_window;
};
