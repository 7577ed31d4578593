// Logging in from the window, offscreen, against zachet-server with an account: the dialog by
// keyboard, a wrong password said under the field, too many tries held back, the password kept
// in a real Secret Service (gnome-keyring on a private D-Bus session started here) or, run with
// ZACHET_TEST_KEYRING=none, nowhere, and «Выйти (имя)».
#include "bloc.h"
#include "cards/widgets.h"
#include "case_end.h"
#include "connection_line.h"
#include "credentials.h"
#include "event_wait.h"
#include "login_dialog.h"
#include "main_app.h"
#include "sample_tests.h"
#include "screens/home_page.h"
#include "scripted_server.h"
#include "server_process.h"
#include "server_settings.h"
#include "settle.h"
#include "ui_probe.h"

#include <QApplication>
#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

constexpr int waitMs = eventWaitMs;
const QString teacher = u"olga"_s;
const QString password = u"mel i doska"_s;

LoginDialog* openLoginDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<LoginDialog*>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// Types into the focused field, as a person does: what was there selected and replaced.
void typeInto(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
}

} // namespace

class LoginTest final : public QObject {
    Q_OBJECT

    bool withKeyring = true;
    QTemporaryDir session;
    std::unique_ptr<QProcess> bus;
    std::unique_ptr<QProcess> keyring;
    QTemporaryDir dir;
    QString db;
    std::unique_ptr<QProcess> server;
    quint16 port = 0;
    std::unique_ptr<QSettings> stored;
    std::unique_ptr<ServerSettings> settings;

    ServerAddress address() const { return {.host = u"127.0.0.1"_s, .port = port}; }

    // Each case starts as on a machine where the client never ran; a case's second start keeps it.
    std::optional<QTemporaryDir> clientHome;
    std::unique_ptr<MyApp> startApp(std::optional<ServerAddress> at = std::nullopt) {
        stored = std::make_unique<QSettings>(clientHome->filePath(u"zachet.ini"_s),
                                             QSettings::IniFormat);
        settings = std::make_unique<ServerSettings>(*stored);
        auto app = std::make_unique<MyApp>(at.value_or(address()), settings.get());
        app->show();
        return app;
    }
    static HomePage* home(MyApp& app) { return qobject_cast<HomePage*>(app.window().widget(0)); }

    // Name, Tab, password, Enter: what the dialog says then, or «(accepted)».
    QString logIn(LoginDialog* dialog, const QString& name, const QString& secret) {
        typeInto(dialog->findChild<QLineEdit*>(u"loginName"_s), name);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        auto* field = dialog->findChild<QLineEdit*>(u"loginPassword"_s);
        if (QApplication::focusWidget() != field)
            return u"(Tab did not reach the password)"_s;
        QTest::keyClicks(field, secret);
        QSignalSpy tried(dialog, &LoginDialog::tried);
        QTest::keyClick(field, Qt::Key_Return);
        if (!tried.wait(waitMs))
            return u"(no answer)"_s;
        return dialog->result() == QDialog::Accepted ? u"(accepted)"_s : dialog->message();
    }

    bool startKeyring() {
        // A bus of the test's own, and a keyring unlocked on it; both end with the bus.
        qputenv("XDG_DATA_HOME", session.filePath(u"data"_s).toUtf8());
        qputenv("XDG_RUNTIME_DIR", session.path().toUtf8());
        bus = std::make_unique<QProcess>();
        bus->start(u"dbus-daemon"_s, {u"--session"_s, u"--nofork"_s, u"--print-address=1"_s});
        if (!bus->waitForReadyRead(waitMs))
            return false;
        const QByteArray busAddress = bus->readLine().trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", busAddress);
        keyring = std::make_unique<QProcess>();
        keyring->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        keyring->start(u"gnome-keyring-daemon"_s,
                       {u"--foreground"_s, u"--unlock"_s, u"--components=secrets"_s});
        keyring->write("test keyring");
        keyring->closeWriteChannel();
        // Ready once it has its name on the bus and answers, and once its login collection,
        // where the passwords go, is on the bus too: that is made after the name is taken, and on
        // a busy machine the first password kept came before it.
        return QTest::qWaitFor(
            [] {
                return settle(keyringAvailable(), waitMs).value == true && loginCollectionMade();
            },
            waitMs);
    }
    static bool loginCollectionMade() {
        QDBusMessage get = QDBusMessage::createMethodCall(
            u"org.freedesktop.secrets"_s, u"/org/freedesktop/secrets/collection/login"_s,
            u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
        get << u"org.freedesktop.Secret.Collection"_s << u"Label"_s;
        return QDBusConnection::sessionBus().call(get, QDBus::Block, waitMs).type() ==
               QDBusMessage::ReplyMessage;
    }

    static void end(std::unique_ptr<QProcess>& process) {
        if (!process)
            return;
        process->terminate();
        if (!process->waitForFinished(waitMs))
            process->kill();
        process->waitForFinished(waitMs);
        process.reset();
    }

private Q_SLOTS:
    void initTestCase() {
        withKeyring = qgetenv("ZACHET_TEST_KEYRING") != "none";
        if (withKeyring && (QStandardPaths::findExecutable(u"gnome-keyring-daemon"_s).isEmpty() ||
                            QStandardPaths::findExecutable(u"dbus-daemon"_s).isEmpty())) {
            if (qEnvironmentVariable("CI") == u"true"_s)
                QFAIL("gnome-keyring-daemon and dbus-daemon are needed (gnome-keyring, dbus)");
            QSKIP("no gnome-keyring-daemon or dbus-daemon here");
        }
        if (withKeyring)
            QVERIFY(startKeyring());
        QCOMPARE(settle(keyringAvailable(), waitMs).value, withKeyring);

        db = dir.filePath(u"zachet.sqlite"_s);
        QCOMPARE(runToEnd({u"--db"_s, db, u"--add-user"_s, teacher, u"--password-stdin"_s},
                          password.toUtf8() + '\n')
                     .exitCode,
                 0);
        server = startServer({u"--db"_s, db}, &port);
        QVERIFY(port != 0);
    }
    void cleanupTestCase() {
        if (server)
            stop(*server);
        end(keyring);
        end(bus);
    }

    void init() {
        settings.reset();
        stored.reset();
        clientHome.emplace();
    }

    void wrongThenRightPasswordAndTheNextStart();
    void logOutForgetsTheLogin();
    void tooManyTriesAreHeldBack();
    void loginPressedTwiceTriesOnceAndClosingMidwayTakesNothing();
    void passwordsOfTwoServersUnderOneNameStayApart();
    void aListScreenAsksForTheLoginOn401_data();
    void aListScreenAsksForTheLoginOn401();
};

void LoginTest::wrongThenRightPasswordAndTheNextStart() {
    {
        auto app = startApp();
        QTRY_VERIFY_WITH_TIMEOUT(openLoginDialog(), waitMs);
        LoginDialog* dialog = openLoginDialog();
        QCOMPARE(dialog->windowTitle(), u"Вход на сервер «127.0.0.1:%1»"_s.arg(port));
        auto* remember = dialog->findChild<QCheckBox*>();
        auto* noKeyring = dialog->findChild<QLabel*>(u"noKeyring"_s);
        QTRY_COMPARE_WITH_TIMEOUT(remember->isEnabled(), withKeyring, waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(noKeyring->isVisible(), !withKeyring, waitMs);
        QCOMPARE(noKeyring->text(), u"Пароль не сохранится: нет хранилища паролей"_s);

        QCOMPARE(logIn(dialog, teacher, u"wrong"_s), u"Неверное имя или пароль"_s);
        QVERIFY(dialog->isVisible());
        if (withKeyring) {
            remember->setFocus();
            QTest::keyClick(remember, Qt::Key_Space);
            QVERIFY(remember->isChecked());
        }
        QSignalSpy shown(home(*app), &HomePage::gradesShown);
        QCOMPARE(logIn(dialog, teacher, password), u"(accepted)"_s);
        QVERIFY(shown.wait(waitMs));
        QVERIFY(!app->appLogic().access().authorization.isEmpty());
    }
    // The file never holds the password, whatever the keyring.
    QFile file(clientHome->filePath(u"zachet.ini"_s));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains(password.toUtf8()));

    // The next start: the keyring's password without a word, or the dialog again with the name.
    auto app = startApp();
    if (withKeyring) {
        QSignalSpy shown(home(*app), &HomePage::gradesShown);
        QVERIFY(shown.wait(waitMs));
        QVERIFY(!openLoginDialog());
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(openLoginDialog(), waitMs);
        QCOMPARE(openLoginDialog()->findChild<QLineEdit*>(u"loginName"_s)->text(), teacher);
        QCOMPARE(settle(keptPassword(address(), teacher), waitMs).value,
                 std::optional<std::optional<QString>>(std::optional<QString>()));
    }
}

void LoginTest::logOutForgetsTheLogin() {
    // What an earlier case kept is gone first, so that the keyring shows what this one keeps.
    QVERIFY(settle(forgetPassword(address(), teacher), waitMs).succeeded());
    auto app = startApp();
    QTRY_VERIFY_WITH_TIMEOUT(openLoginDialog(), waitMs);
    QSignalSpy shown(home(*app), &HomePage::gradesShown);
    QCOMPARE(logIn(openLoginDialog(), teacher, password), u"(accepted)"_s);
    QVERIFY(shown.wait(waitMs));
    // «Запомнить пароль» was left unticked: the keyring holds nothing.
    const auto nothing = std::optional<std::optional<QString>>(std::optional<QString>());
    QCOMPARE(settle(keptPassword(address(), teacher), waitMs).value, nothing);
    // The window and the menu name the account in use.
    QCOMPARE(app->window().windowTitle(),
             u"Зачёт — %1 на %2"_s.arg(teacher, serverText(address())));
    QMenu* menu = probe::button(home(*app), u"Ещё"_s)->menu();
    Q_EMIT menu->aboutToShow();
    QAction* logOut = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->text() == u"Выйти (%1)"_s.arg(teacher))
            logOut = action;
    }
    QVERIFY(logOut);
    logOut->trigger();
    QVERIFY(app->appLogic().access().authorization.isEmpty());
    QCOMPARE(app->window().windowTitle(), u"Зачёт — "_s + serverText(address()));
    QTRY_VERIFY_WITH_TIMEOUT(openLoginDialog(), waitMs);
    QCOMPARE(openLoginDialog()->findChild<QLineEdit*>(u"loginName"_s)->text(), QString());
    QTRY_COMPARE_WITH_TIMEOUT(settle(keptPassword(address(), teacher), waitMs).value, nothing,
                              waitMs);
}

void LoginTest::tooManyTriesAreHeldBack() {
    auto app = startApp();
    QTRY_VERIFY_WITH_TIMEOUT(openLoginDialog(), waitMs);
    LoginDialog* dialog = openLoginDialog();
    // Five failures for a name hold it back; the server says for how long.
    QString said;
    for (int attempt = 0; attempt < 6 && !said.startsWith(u"Слишком"_s); ++attempt)
        said = logIn(dialog, u"guest"_s, u"guess"_s);
    QCOMPARE(said, u"Слишком много попыток входа, повторите через 10 минут"_s);
    QVERIFY(dialog->isVisible());
}

void LoginTest::loginPressedTwiceTriesOnceAndClosingMidwayTakesNothing() {
    ScriptedServer scripted;
    scripted.answer("/get_top_data.php", ScriptedServer::json("[]"), 400);
    const ServerAddress local{.host = u"127.0.0.1"_s, .port = scripted.port()};
    stored =
        std::make_unique<QSettings>(clientHome->filePath(u"zachet.ini"_s), QSettings::IniFormat);
    settings = std::make_unique<ServerSettings>(*stored);
    auto dialog = std::make_unique<LoginDialog>(*settings, local, ExchangeAccess{});
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    typeInto(dialog->findChild<QLineEdit*>(u"loginName"_s), teacher);
    auto* field = dialog->findChild<QLineEdit*>(u"loginPassword"_s);
    typeInto(field, password);
    QSignalSpy tried(dialog.get(), &LoginDialog::tried);
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClick(field, Qt::Key_Return);
    QVERIFY(tried.wait(waitMs));
    QCOMPARE(scripted.requestsTo("/get_top_data.php").size(), 1);
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QCOMPARE(dialog->authorization(), basicLoginValue(teacher, password));

    // Closed while the server thinks it over: nothing is taken or kept.
    dialog = std::make_unique<LoginDialog>(*settings, local, ExchangeAccess{});
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    field = dialog->findChild<QLineEdit*>(u"loginPassword"_s);
    typeInto(field, u"another"_s);
    QTest::keyClick(field, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(scripted.requestsTo("/get_top_data.php").size(), 2, waitMs);
    QTest::keyClick(field, Qt::Key_Escape);
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
    dialog.reset();
    QTRY_COMPARE_WITH_TIMEOUT(scripted.openConnections(), 0, waitMs);
    QCOMPARE(settings->userName(local), teacher); // from the first login alone
}

// Each server's password under the same name is its own: the keyring's entry names the server
// by its scheme and port as well as its host.
void LoginTest::passwordsOfTwoServersUnderOneNameStayApart() {
    if (!withKeyring)
        QSKIP("no keyring in this run");
    const QList<std::pair<ServerAddress, QString>> kept = {
        {address(), u"школа"_s},
        {{.host = u"127.0.0.1"_s, .port = port, .secure = true}, u"школа по https"_s},
        {{.host = u"127.0.0.1"_s, .port = quint16(port == 65535 ? 1 : port + 1)}, u"район"_s},
    };
    for (const auto& [server, secret] : kept)
        QCOMPARE(settle(keepPassword(server, teacher, secret), waitMs).value,
                 std::optional<bool>(true));
    for (const auto& [server, secret] : kept) {
        QCOMPARE(settle(keptPassword(server, teacher), waitMs).value,
                 std::optional<std::optional<QString>>(std::optional<QString>(secret)));
    }
    for (const auto& [server, secret] : kept)
        QVERIFY(settle(forgetPassword(server, teacher), waitMs).succeeded());
}

// The tests and questions screens ask for the login when a request of their own meets 401, as
// the grades screen does, and say so on their connection line.
void LoginTest::aListScreenAsksForTheLoginOn401_data() {
    QTest::addColumn<QString>("refused");
    QTest::newRow("the list of tests") << u"list"_s;
    QTest::newRow("a test opened") << u"open"_s;
    QTest::newRow("F5 on its questions") << u"F5"_s;
}

void LoginTest::aListScreenAsksForTheLoginOn401() {
    QFETCH(QString, refused);
    const QByteArray unauthorized = ScriptedServer::response(401, "text/plain", "login");
    ScriptedServer scripted;
    scripted.answer("/getGrades.php", ScriptedServer::json("[]"));
    scripted.answer("/get_top_data.php",
                    refused == u"list"_s ? unauthorized
                                         : sampleTests::testsJson({sampleTests::sample(u"a"_s)}));
    if (refused == u"F5"_s)
        scripted.answer("/getFullTestData.php", ScriptedServer::json("[]"));
    scripted.answer("/getFullTestData.php", unauthorized);
    auto app = startApp(ServerAddress{.host = u"127.0.0.1"_s, .port = scripted.port()});
    QVERIFY(QTest::qWaitForWindowExposed(&app->window()));
    QTest::mouseClick(probe::button(home(*app), u"Тесты"_s), Qt::LeftButton);
    QWidget* screen = app->window().top();
    if (refused != u"list"_s) {
        auto* list = screen->findChild<LazyList*>();
        QTRY_VERIFY_WITH_TIMEOUT(list->liveCard(0), waitMs);
        QTest::mouseClick(list->liveCard(0)->findChild<Card*>(), Qt::LeftButton);
    }
    if (refused == u"F5"_s) {
        QTRY_VERIFY_WITH_TIMEOUT(app->window().top() != screen, waitMs);
        screen = app->window().top();
        QVERIFY(!openLoginDialog());
        QTest::keyClick(&app->window(), Qt::Key_F5);
    }
    QTRY_VERIFY_WITH_TIMEOUT(openLoginDialog(), waitMs);
    QCOMPARE(app->window().top(), screen); // nothing opened past the refusal
    const auto* line = screen->findChild<ConnectionLine*>();
    QVERIFY(line);
    QVERIFY2(line->text().contains(u"нужен вход"_s), qPrintable(line->text()));
    QTest::keyClick(openLoginDialog(), Qt::Key_Escape);
    VERIFY_CASE_ENDED(&app->appLogic(), &scripted);
}

QTEST_MAIN(LoginTest)
#include "test_login.moc"
