// "Сервер…" and the remembered servers in a screen's "Ещё" menu.
#include "server_menu.h"

#include "connection_dialog.h"
#include "server_settings.h"

#include <QActionGroup>
#include <QMenu>

using namespace Qt::StringLiterals;

// The menu is the QObject parent, so this object and its connections go with it, while `settings`
// is held by reference and has to outlive both.
ServerMenu::ServerMenu(QMenu* menu, ServerSettings& settings, Current current, SwitchTo switchTo,
                       Login login)
    : QObject(menu)
    , m_menu(menu)
    , m_settings(settings)
    , m_current(std::move(current))
    , m_switchTo(std::move(switchTo))
    , m_login(std::move(login)) {
    connect(menu, &QMenu::aboutToShow, this, &ServerMenu::rebuild);
    rebuild();
}

ServerMenu::~ServerMenu() = default;

void ServerMenu::rebuild() {
    // Taking an action off a menu does not delete it, so each is also scheduled for deletion,
    // which waits for the event loop.
    for (QAction* action : std::as_const(m_actions)) {
        m_menu->removeAction(action);
        action->deleteLater();
    }
    m_actions.clear();
    const auto add = [this](QAction* action) {
        m_menu->addAction(action);
        m_actions.append(action);
        return action;
    };
    add(new QAction(m_menu))->setSeparator(true);
    QAction* dialog = add(new QAction(u"Сервер…"_s, m_menu));
    connect(dialog, &QAction::triggered, this, &ServerMenu::openDialog);
    // No callback or no value leaves the entry out, while a login with an empty name still gets a
    // plain "Выйти".
    if (const std::optional<QString> account = m_login.account ? m_login.account() : std::nullopt) {
        QAction* logOut = add(
            new QAction(account->isEmpty() ? u"Выйти"_s : u"Выйти (%1)"_s.arg(*account), m_menu));
        connect(logOut, &QAction::triggered, this, [this] { m_login.logOut(); });
    }

    const QList<ServerAddress> known = m_settings.servers();
    // With fewer than two remembered servers there is nothing to switch to.
    if (known.size() < 2)
        return;
    const ServerAddress current = m_current();
    auto* group = new QActionGroup(m_menu);
    for (const ServerAddress& server : known) {
        QAction* entry = add(new QAction(serverText(server), group));
        entry->setCheckable(true);
        entry->setChecked(server == current);
        // The entry keeps its own copy of the server, since the list is local to the rebuild. The
        // server in use is asked for again at the click, and picking that one does nothing.
        connect(entry, &QAction::triggered, this, [this, server] {
            if (server == m_current())
                return;
            m_settings.remember(server);
            m_switchTo(server);
        });
    }
}

void ServerMenu::openDialog() {
    auto* dialog =
        new ConnectionDialog(m_settings, serverText(m_current()),
                             m_menu->parentWidget() ? m_menu->parentWidget()->window() : nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, so the answer is handled here; with `this` as context, nothing is
    // called once the menu is gone.
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        if (const auto chosen = dialog->chosen())
            m_switchTo(*chosen);
    });
    dialog->open();
}
