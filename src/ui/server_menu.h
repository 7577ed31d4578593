#pragma once

#include "server_address.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QAction;
class QMenu;
class ServerSettings;

// The server's part of the grades screen's "Ещё" menu: "Сервер…", which opens the connection
// dialog, and the remembered servers to switch to, the one in use checked. Rebuilt each time the
// menu opens, so a server remembered meanwhile is there. "Выйти (имя)" forgets the login, when
// there is one.
class ServerMenu final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServerMenu)

public:
    using Current = std::function<ServerAddress()>;
    using SwitchTo = std::function<void(const ServerAddress&)>;
    struct Login {
        // The name logged in with (empty when none is known); nothing without a login.
        std::function<std::optional<QString>()> account;
        std::function<void()> logOut;
    };

    ServerMenu(QMenu* menu, ServerSettings& settings, Current current, SwitchTo switchTo,
               Login login);
    ~ServerMenu() override;

    // Opens the connection dialog on the server in use.
    void openDialog();

private:
    void rebuild();

    QMenu* m_menu;
    ServerSettings& m_settings;
    Current m_current;
    SwitchTo m_switchTo;
    Login m_login;
    QAction* m_separator = nullptr;
    QList<QAction*> m_actions;
};
