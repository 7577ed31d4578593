/*
 * Builds the main window around the grades screen and keeps one AppLogic supplied with the server
 * in use and the access to it. Changing the server, logging in and logging out take the same path:
 * new access goes to the AppLogic, the title is renewed and the bottom screen draws its content
 * again. A request for a login from any connected source ends in logIn(), which tries the kept
 * password before it opens the dialog. Screens refer to the AppLogic, so the window has to be
 * destroyed before it.
 */
#include "main_app.h"

#include "bloc.h"
#include "connection_line.h"
#include "credentials.h"
#include "login_dialog.h"
#include "screen_stack.h"
#include "screens/home_page.h"
#include "server_check.h"
#include "server_menu.h"
#include "server_settings.h"
#include "wire_keys.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QMenu>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// One light theme: an indigo title bar, soft cards, round floating buttons.
const QString styleSheet = uR"(
QWidget#titleBar { background: #3949ab; }
QLabel#title { color: white; font-size: 18px; font-weight: 600; }
QToolButton#leadingButton, QToolButton#moreButton { border: none; border-radius: 20px; padding: 6px; background: transparent; }
QToolButton#leadingButton:hover, QToolButton#leadingButton:focus,
QToolButton#moreButton:hover, QToolButton#moreButton:focus, QToolButton#moreButton:pressed { background: rgba(255,255,255,0.18); }
QToolButton#moreButton::menu-indicator { image: none; width: 0; }
QFrame#card { background: #e8eaf6; border-radius: 20px; }
QFrame#card:focus { background: #c5cae9; }
QFrame#card QLabel { color: #1a1c2e; font-size: 14px; }
QToolButton#floatingButton {
    background: #3949ab; color: white; border: none; border-radius: 28px;
    font-size: 16px; font-weight: 600;
}
QToolButton#floatingButton:hover, QToolButton#floatingButton:focus { background: #5c6bc0; }
QToolButton#refreshButton { border: none; border-radius: 24px; padding: 4px; }
QToolButton#refreshButton:hover, QToolButton#refreshButton:focus { background: #e8eaf6; }
QScrollBar:vertical { background: transparent; width: 8px; margin: 4px 2px; }
QScrollBar::handle:vertical { background: #c5cae9; border-radius: 2px; min-height: 32px; }
QScrollBar::add-line, QScrollBar::sub-line { height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
QLabel#loading { color: #5f6368; font-size: 15px; padding: 16px; }
)"_s
                           // The forms: a label beside each input, its message in red beneath it.
                           + uR"(
QLabel#fieldLabel { color: #1a1c2e; font-size: 15px; padding-right: 8px; }
QLabel#fieldMessage { color: #c62828; font-size: 12px; }
QScrollArea#inputForm, QWidget#formContent { background: transparent; }
QWidget#formContent QLineEdit { font-size: 15px; padding: 6px 4px; border: none; border-bottom: 1px solid #9fa8da; }
QWidget#formContent QLineEdit:focus { border-bottom: 2px solid #3949ab; }
QWidget#formContent QComboBox { font-size: 15px; padding: 6px 4px; }
)"_s;

// Carries the pinned certificate when there are settings, and no authorization in either case.
// Access made here is therefore that of a user not logged in; useLogin() adds the login on top.
ExchangeAccess accessWith(const ServerSettings* settings, const ServerAddress& server) {
    ExchangeAccess access;
    if (settings)
        access.pinnedSha256 = settings->pinnedCertificate(server);
    return access;
}

// The texts of the first card on show, joined with " | "; empty while none is laid out.
QString firstCardTexts(const QWidget* screen) {
    // The first visible card decides: labels "A" and "B" give "A | B". A visible card without
    // visible labels gives an empty text, which the caller takes as not drawn yet.
    for (const QFrame* card : screen->findChildren<QFrame*>(u"card"_s)) {
        if (!card->isVisible())
            continue;
        QStringList texts;
        for (const QLabel* label : card->findChildren<QLabel*>()) {
            if (label->isVisible())
                texts.append(label->text());
        }
        return texts.join(u" | "_s);
    }
    return {};
}

} // namespace

MyApp::MyApp(ServerAddress server, ServerSettings* settings)
    : m_server(std::move(server))
    , m_settings(settings) {
    // The texts are the fixed Russian ones; only the number and date formats follow a locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QApplication::setApplicationDisplayName(title());
    qApp->setStyleSheet(styleSheet);

    // The stack gets a function and not the object, so creating the window does not yet create the
    // AppLogic.
    m_window = std::make_unique<ScreenStack>([this]() -> AppLogic& { return appLogic(); });
    m_window->setWindowTitle(title());
    m_window->resize(480, 800);
    m_window->setMinimumSize(320, 400);
    auto* home = new HomePage;
    m_window->push(home);
    // Without settings there is no server menu and no login. logIn() and logOut() use m_settings
    // without a test, which holds because they are connected only after this return.
    if (!m_settings)
        return;
    // Goes through account() to appLogic(), so with settings the AppLogic is made here, before the
    // window is shown.
    nameServerInTitle();
    home->setSettings(m_settings);
    // Comes after resize(), so the size of 480 by 800 remains when no geometry was stored.
    if (const QByteArray geometry = m_settings->windowGeometry(); !geometry.isEmpty())
        m_window->restoreGeometry(geometry);
    // The menu asks for the server through a function, and so sees the current m_server after each
    // switch.
    new ServerMenu(
        home->trailingButton()->menu(), *m_settings, [this] { return m_server; },
        [this](const ServerAddress& server) { switchServer(server); },
        {.account = [this] { return account(); }, .logOut = [this] { logOut(); }});
    QObject::connect(home->findChild<ConnectionLine*>(), &ConnectionLine::loginWanted, home,
                     [this](const ServerCheck& check) { logIn(check); });
    // The other screens' fetches ask through the stack.
    QObject::connect(m_window.get(), &ScreenStack::loginWanted, home,
                     [this](const ServerCheck& check) { logIn(check); });
}

// The flag is cleared first: a logIn() still waiting for the keyring shares it and returns on
// resuming without touching this object. The dialog goes while the settings and its parent window
// still exist, and the geometry is read before the window is destroyed.
MyApp::~MyApp() {
    *m_alive = false;
    delete m_loginDialog;
    if (m_settings)
        m_settings->setWindowGeometry(m_window->saveGeometry());
    // Screens first: they hold a reference to the AppLogic.
    m_window.reset();
}

bool MyApp::loadQtTranslations(QCoreApplication& app) {
    // Owned by the application, since an installed translator has to outlive this function; a
    // failed load deletes it at once.
    auto* translator = new QTranslator(&app);
    if (!translator->load(QLocale(QLocale::Russian, QLocale::Russia), u"qtbase"_s, u"_"_s,
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

// m_server changes first because the title is made from it. The new access has no authorization,
// so a switch starts logged out, even on a return to a server used before.
void MyApp::switchServer(const ServerAddress& server) {
    m_server = server;
    // Only the grades screen offers the switch, so no other screen shows the former server's lists.
    appLogic().setServer(server, accessFor(server));
    nameServerInTitle();
    if (auto* home = qobject_cast<HomePage*>(m_window->widget(0)))
        home->drawContent();
}

QCoro::Task<> MyApp::logIn(ServerCheck check) {
    if (m_loginDialog)
        co_return;
    // This copy lives in the coroutine and outlasts MyApp, so it can be read after the wait even
    // when the object is gone.
    const std::shared_ptr<bool> alive = m_alive;
    const ServerAddress server = m_server;
    const QString name = m_settings->userName(server);
    // Only a server that asks for a login gets the kept password; a login already refused leads
    // straight to the dialog, as does an empty name.
    if (check.state == ServerState::LoginNeeded && !name.isEmpty() &&
        !m_keyringTried.contains(server)) {
        // Noted before the result is known, so each server's password is looked up at most once
        // per run. If the server refuses it, the next request opens the dialog and does not send
        // the same password again.
        m_keyringTried.append(server);
        const std::optional<QString> password = co_await keptPassword(server, name);
        // The flag is tested before m_server, which is a member and may no longer exist. A
        // password fetched for one server must not be used after a switch to another.
        if (!*alive || m_server != server)
            co_return;
        if (password) {
            useLogin(basicLoginValue(name, *password));
            co_return;
        }
    }
    m_loginDialog = new LoginDialog(*m_settings, server, accessFor(server), m_window.get());
    // Closing deletes the dialog, which clears the QPointer and lets a later request open a new
    // one.
    m_loginDialog->setAttribute(Qt::WA_DeleteOnClose);
    LoginDialog* dialog = m_loginDialog;
    QObject::connect(dialog, &QDialog::accepted, m_window.get(), [this, dialog, server] {
        // The login belongs to the server the dialog was opened for and is dropped if another is
        // in use by now.
        if (m_server == server)
            useLogin(dialog->authorization());
    });
    dialog->open();
}

void MyApp::useLogin(const QByteArray& authorization) {
    // Starts from accessFor() so that the pinned certificate stays in the access beside the login.
    ExchangeAccess access = accessFor(m_server);
    access.authorization = authorization;
    appLogic().setServer(m_server, std::move(access));
    nameServerInTitle();
    if (auto* home = qobject_cast<HomePage*>(m_window->widget(0)))
        home->drawContent();
}

void MyApp::logOut() {
    // Read before the settings are cleared below, as the keyring entry is found by server and
    // name. With the name gone, the next request for a login skips the keyring and opens the
    // dialog with an empty name.
    const QString name = m_settings->userName(m_server);
    forgetPassword(m_server, name); // not awaited: the keyring forgets in its own time
    m_settings->setUserName(m_server, QString());
    appLogic().setServer(m_server, accessFor(m_server));
    nameServerInTitle();
    if (auto* home = qobject_cast<HomePage*>(m_window->widget(0)))
        home->drawContent();
}

std::optional<QString> MyApp::account() {
    if (appLogic().access().authorization.isEmpty())
        return std::nullopt;
    return m_settings ? m_settings->userName(m_server) : QString();
}

void MyApp::nameServerInTitle() {
    const std::optional<QString> name = account();
    // No login and a login without a known name both leave just the address. Passing both values
    // to one arg() call fills them in together, so a "%2" inside a name stays as it is.
    const QString where = name && !name->isEmpty() ? u"%1 на %2"_s.arg(*name, serverText(m_server))
                                                   : serverText(m_server);
    m_window->setWindowTitle(u"%1 — %2"_s.arg(title(), where));
}

ExchangeAccess MyApp::accessFor(const ServerAddress& server) const {
    return accessWith(m_settings, server);
}

void MyApp::startFirstFetch(const ServerAddress& server, const ServerSettings* settings) {
    // The grades screen's first fetch asks for this URL with the same access and no limit.
    startGetEarly(endpointUrl(server, QString(wire::endpoint::grades)),
                  accessWith(settings, server));
}

QString MyApp::title() {
    return u"Зачёт"_s;
}

void MyApp::show() {
    m_window->show();
}

void MyApp::afterFirstCard(std::function<void()> step) {
    // Relies on the grades screen being widget 0, where the constructor pushes it before any
    // other.
    qobject_cast<HomePage*>(m_window->widget(0))->afterFirstCard(std::move(step));
}

void MyApp::quitOnceGradesDrawn() {
    // Takes the top screen, so it has to be called while the grades screen is still the one on
    // top.
    auto* home = qobject_cast<HomePage*>(m_window->top());
    QObject::connect(
        home, &HomePage::gradesShown, home,
        [home](qsizetype rows) {
            // The cards are laid out on a later turn: look for the first one a few times.
            auto* poll = new QTimer(home);
            poll->setInterval(10);
            // The count lives in the lambda and survives between ticks. At 10 ms a tick, the 500th
            // empty look, after about 5 seconds, falls through and ends with status 1; a list of
            // no rows ends that way too.
            QObject::connect(poll, &QTimer::timeout, home, [home, poll, rows, tries = 0]() mutable {
                const QString first = firstCardTexts(home);
                if (first.isEmpty() && ++tries < 500)
                    return;
                poll->stop();
                std::printf("zachet: %lld grade rows shown, first card: %s\n",
                            static_cast<long long>(rows), first.toUtf8().constData());
                // Output to a pipe is buffered, so the line is pushed out before the exit is
                // requested.
                std::fflush(stdout);
                QCoreApplication::exit(first.isEmpty() ? 1 : 0);
            });
            poll->start();
        },
        Qt::SingleShotConnection);
}

AppLogic& MyApp::appLogic() {
    // Made on the first call with the server in use at that moment. The access follows through
    // setServer(), and the journal's path is set before any caller receives the object.
    if (!m_appLogic) {
        m_appLogic = std::make_unique<AppLogic>(m_server);
        m_appLogic->setServer(m_server, accessFor(m_server));
        // The one file the client keeps, and only while a change is unfinished.
        m_appLogic->keepJournalAt(
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
            u"/unfinished.json"_s);
    }
    return *m_appLogic;
}
