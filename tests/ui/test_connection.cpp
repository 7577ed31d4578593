// Connecting from the window, offscreen: the connection dialog driven by keyboard against
// zachet-server (answering, a refused port, an unknown host, a login wanted, a self-signed
// certificate trusted once, then a changed one), the servers remembered across runs and switched
// from the grades screen's menu, the window's place, Qt's own texts in Russian, and the line that
// says why the grades did not come.
#include "bloc.h"
#include "connection_dialog.h"
#include "connection_line.h"
#include "event_wait.h"
#include "main_app.h"
#include "reference_server.h"
#include "russian_plural.h"
#include "screens/home_page.h"
#include "scripted_server.h"
#include "server_process.h"
#include "server_settings.h"
#include "storage.h"
#include "test_certificate.h"
#include "ui_probe.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr int waitMs = eventWaitMs;

// The grade fetches that failed, counted on their way to Qt Test's own handler.
int failedFetches = 0;
// The handler that was in place before ours. Each message is passed on to it, since it is what
// matches messages against QTest::ignoreMessage().
QtMessageHandler testHandler = nullptr;
void countFailures(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(u"getGrade failed: "_s))
        ++failedFetches;
    testHandler(type, context, message);
}

// Alt and a Cyrillic letter, as the mnemonic of a button is pressed.
void pressAlt(QWidget* widget, QChar letter) {
    // Qt numbers a letter key by the code point of its capital, so «п» (U+043F) is sent as key
    // 0x041F. Qt::Key has no names for Cyrillic letters, hence the cast.
    QTest::sendKeyEvent(QTest::Click, widget, Qt::Key(letter.toUpper().unicode()), QString(letter),
                        Qt::AltModifier);
}

// Looks a button up by its accessible name, which is free of the «&» a mnemonic puts in the text.
// Null when there is none, and callers use the result at once.
QPushButton* dialogButton(const QWidget* dialog, const QString& name) {
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (button->accessibleName() == name)
            return button;
    }
    return nullptr;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, with init() and cleanup() around
// each case and each data row, so every row starts in an empty folder with no server remembered.
// The helpers return a value, where QVERIFY cannot be used, so they report failure by a null
// dialog or by words that match no expected text.
class ConnectionTest final : public QObject {
    Q_OBJECT

    std::optional<QTemporaryDir> dir;
    std::unique_ptr<QSettings> stored;
    // Built on *stored, so it has to go before it: declared later here, and reset first in
    // reopenSettings() and cleanup().
    std::unique_ptr<ServerSettings> settings;

    void reopenSettings() {
        settings.reset();
        // The new QSettings is made before the assignment destroys the old one. Qt shares the
        // values of one file among its QSettings objects in a process, so changes not yet on disk
        // are seen too.
        stored = std::make_unique<QSettings>(dir->filePath(u"zachet.ini"_s), QSettings::IniFormat);
        settings = std::make_unique<ServerSettings>(*stored);
    }

    // The dialog on screen with the address typed into it, as a teacher types it.
    std::unique_ptr<ConnectionDialog> openDialog(const QString& address) {
        auto dialog = std::make_unique<ConnectionDialog>(*settings, QString());
        dialog->setCheckLimit(5s);
        dialog->show();
        if (!QTest::qWaitForWindowExposed(dialog.get()))
            return nullptr;
        auto* field = dialog->findChild<QLineEdit*>(u"serverAddress"_s);
        field->setFocus();
        QTest::keyClicks(field, address);
        return dialog;
    }
    // Alt+П, the mnemonic of "Проверить", and the words it brings.
    QString pressCheck(ConnectionDialog& dialog) {
        // The spy is set before the key press, but wait() counts only signals that come after it
        // starts. This therefore suits checks whose answer arrives through the event loop.
        QSignalSpy checked(&dialog, &ConnectionDialog::checked);
        pressAlt(&dialog, u'п');
        if (!checked.wait(waitMs))
            return u"(no answer)"_s;
        return dialog.resultText();
    }

private Q_SLOTS:
    void initTestCase() { testHandler = qInstallMessageHandler(countFailures); }
    void init() {
        dir.emplace();
        reopenSettings();
    }
    // From user to used: the settings, then the QSettings that writes its file on destruction,
    // then the folder the file lies in.
    void cleanup() {
        settings.reset();
        stored.reset();
        dir.reset();
    }

    void checkSaysWhatItFound_data();
    void checkSaysWhatItFound();
    void selfSignedCertificateTrustedOnceThenAChangedOneBlocked();
    void checkPressedTwiceAsksOnceAndClosingMidwayIsQuiet();
    void connectRemembersAndAFreshStartUsesIt();
    void menuSwitchesBetweenRememberedServers();
    void windowKeepsItsPlace();
    void qtTextsAreRussian();
    void connectionLineSaysWhyAndGoes();
};

void ConnectionTest::checkSaysWhatItFound_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expected");
    // The expected words stay empty here because they carry the number of tests, which is known
    // only once the server has its storage.
    QTest::newRow("answering") << u"demo"_s << QString();
    QTest::newRow("refused port") << u"refused"_s << u"Соединение отклонено"_s;
    QTest::newRow("unknown host") << u"unknown"_s << u"Сервер не найден"_s;
    QTest::newRow("login wanted") << u"accounts"_s << u"Нужен вход"_s;
    QTest::newRow("not an address")
        << u"typo"_s
        << u"«school.example/zachet» — не адрес сервера: нужно имя или адрес "
           "машины и, если нужно, порт, например «school.example» "
           "или «192.168.1.20:8080»"_s;
}

void ConnectionTest::checkSaysWhatItFound() {
    QFETCH(QString, kind);
    QFETCH(QString, expected);
    QString address;
    // Declared outside the branches so that whichever server a row starts outlives its branch and
    // still runs, or still refuses, during the check.
    std::optional<ReferenceServer> reference;
    std::optional<ScriptedServer> scripted;
    std::unique_ptr<QProcess> process;
    if (kind == u"demo"_s) {
        reference.emplace(true);
        address = reference->address();
        // The three forms go with the number as Russian wants: 1 тест, 2 теста, 5 тестов.
        expected = u"Сервер отвечает: "_s + russianCount(reference->storage().tests()->size(),
                                                         u"тест"_s, u"теста"_s, u"тестов"_s);
    } else if (kind == u"refused"_s) {
        scripted.emplace();
        // Going down after it has been given a port leaves an address that is well formed but has
        // nobody listening.
        scripted->goDown();
        address = scripted->address();
    } else if (kind == u"unknown"_s) {
        // The .invalid domain is reserved and never resolves, so the row does not depend on the
        // network it runs in.
        address = u"nowhere.invalid:8080"_s;
    } else if (kind == u"accounts"_s) {
        const QString db = dir->filePath(u"zachet.sqlite"_s);
        // An account in the database is what makes the server want a login: without one, as in the
        // certificate case below, it answers a check with its tests. The user is added by a run
        // that ends before the server opens the same file.
        QCOMPARE(
            runToEnd({u"--db"_s, db, u"--add-user"_s, u"Ольга"_s, u"--password-stdin"_s}, "мел\n")
                .exitCode,
            0);
        // Zero marks a server that did not start; startServer() puts the real port here.
        quint16 port = 0;
        process = startServer({u"--db"_s, db}, &port);
        QVERIFY(port != 0);
        address = u"http://127.0.0.1:%1/"_s.arg(port);
    } else {
        address = u"school.example/zachet"_s;
    }
    auto dialog = openDialog(address);
    QVERIFY(dialog);
    // An address that cannot be read needs no server's answer. The text is polled instead of the
    // signal awaited, which holds whether the words appear during the key press or after it.
    if (kind == u"typo"_s) {
        pressAlt(dialog.get(), u'п');
        QTRY_COMPARE_WITH_TIMEOUT(dialog->resultText(), expected, waitMs);
    } else {
        QCOMPARE(pressCheck(*dialog), expected);
    }
    // The trust box is part of the dialog in every row, only hidden. It is found by type alone, so
    // a second check box in the dialog would make this lookup ambiguous.
    QVERIFY(!dialog->findChild<QCheckBox*>()->isVisible());
    if (process)
        QVERIFY(stop(*process));
}

void ConnectionTest::selfSignedCertificateTrustedOnceThenAChangedOneBlocked() {
    const QString db = dir->filePath(u"zachet.sqlite"_s);
    const QString cert = dir->filePath(u"cert.pem"_s);
    const QString other = dir->filePath(u"other.pem"_s);
    // Both certificates are for the same host, each with its own key, so only the fingerprint can
    // tell the second server from the first.
    QVERIFY(test_certificate::make(cert, dir->filePath(u"key.pem"_s), u"127.0.0.1"_s));
    QVERIFY(test_certificate::make(other, dir->filePath(u"other-key.pem"_s), u"127.0.0.1"_s));
    quint16 port = 0;
    auto process = startServer(
        {u"--db"_s, db, u"--tls-cert"_s, cert, u"--tls-key"_s, dir->filePath(u"key.pem"_s)}, &port);
    QVERIFY(port != 0);
    const QString address = u"https://127.0.0.1:%1"_s.arg(port);
    // What the typed address has to be read as; settings are looked up by it, and «https» becomes
    // secure = true.
    const ServerAddress server{.host = u"127.0.0.1"_s, .port = port, .secure = true};

    // «Подключиться» with the box left unticked trusts nothing.
    auto dialog = openDialog(address);
    QVERIFY(dialog);
    QCOMPARE(pressCheck(*dialog), u"Сертификат не подтверждён"_s);
    // An unconfirmed first certificate does not bar connecting: Enter is accepted, but no pin is
    // stored, and an empty array means none.
    QTest::keyClick(dialog.get(), Qt::Key_Return);
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QCOMPARE(settings->pinnedCertificate(server), QByteArray());

    dialog = openDialog(address);
    QVERIFY(dialog);
    QCOMPARE(pressCheck(*dialog), u"Сертификат не подтверждён"_s);
    const QString shown = dialog->findChild<QLabel*>(u"certificate"_s)->text();
    // The dialog shows the digest in capitals with colons, so bytes 0a ff read 0A:FF.
    const QString fingerprint =
        QString::fromLatin1(test_certificate::sha256(cert).toHex(':').toUpper());
    QVERIFY2(shown.contains(fingerprint) && shown.contains(u"Сервер: 127.0.0.1"_s) &&
                 shown.contains(u"Действует с "_s),
             qPrintable(shown));
    auto* trust = dialog->findChild<QCheckBox*>();
    QVERIFY(trust->isVisible());
    QCOMPARE(trust->accessibleName(), u"Доверять этому серверу"_s);
    // Tab from the address reaches the box; Space ticks it; Enter presses "Подключиться".
    while (!trust->hasFocus()) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // Focus back on the address means Tab has gone round the whole dialog without meeting the
        // box; failing here keeps the loop from running for ever.
        QVERIFY(QApplication::focusWidget() != dialog->findChild<QLineEdit*>());
    }
    QTest::keyClick(trust, Qt::Key_Space);
    QVERIFY(trust->isChecked());
    QTest::keyClick(trust, Qt::Key_Return);
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QCOMPARE(dialog->chosen(), server);
    // The pin is the raw digest, without the colons and capitals of the text on screen.
    QCOMPARE(settings->pinnedCertificate(server), test_certificate::sha256(cert));
    QCOMPARE(settings->lastServer(), server);

    dialog = openDialog(address);
    // With the pin stored, the same certificate passes without a question. The database is new,
    // hence no tests.
    QCOMPARE(pressCheck(*dialog), u"Сервер отвечает: 0 тестов"_s);
    dialog.reset();

    // The same address with another certificate: a warning, and no way to connect.
    QVERIFY(stop(*process));
    // Listening on the old port keeps host and port the same, so the stored pin still applies to
    // this server; on another port it would count as one never seen.
    process =
        startServer({u"--db"_s, db, u"--listen"_s, u"127.0.0.1:%1"_s.arg(port), u"--tls-cert"_s,
                     other, u"--tls-key"_s, dir->filePath(u"other-key.pem"_s)},
                    &port);
    QCOMPARE(port, server.port);
    dialog = openDialog(address);
    QCOMPARE(pressCheck(*dialog), u"Сертификат сервера сменился"_s);
    QVERIFY(dialog->findChild<QLabel*>(u"certificate"_s)->text().startsWith(u"Внимание"_s));
    QVERIFY(!dialog->findChild<QCheckBox*>()->isVisible());
    // Stricter than for a first certificate, where Enter still connected.
    QVERIFY(!dialogButton(dialog.get(), u"Подключиться"_s)->isEnabled());
    QCOMPARE(settings->pinnedCertificate(server), test_certificate::sha256(cert));

    // Removing the server is the one way on: the new certificate is then offered as a first one.
    pressAlt(dialog.get(), u'у');
    // The pin goes together with the remembered server, and the dialog stays open for the next
    // check.
    QTRY_COMPARE_WITH_TIMEOUT(settings->pinnedCertificate(server), QByteArray(), waitMs);
    QCOMPARE(settings->servers(), QList<ServerAddress>());
    QCOMPARE(pressCheck(*dialog), u"Сертификат не подтверждён"_s);
    QVERIFY(dialog->findChild<QCheckBox*>()->isVisible());
    QVERIFY(
        dialog->findChild<QLabel*>(u"certificate"_s)
            ->text()
            .contains(QString::fromLatin1(test_certificate::sha256(other).toHex(':').toUpper())));
    QVERIFY(stop(*process));
}

void ConnectionTest::checkPressedTwiceAsksOnceAndClosingMidwayIsQuiet() {
    ScriptedServer server;
    server.answer("/get_top_data.php", ScriptedServer::json("[]"), 400);
    auto dialog = openDialog(server.address());
    pressAlt(dialog.get(), u'п');
    // The button is disabled while a check runs. Waiting for that makes sure the second press
    // falls inside the first check.
    QTRY_VERIFY_WITH_TIMEOUT(!dialogButton(dialog.get(), u"Проверить"_s)->isEnabled(), waitMs);
    pressAlt(dialog.get(), u'п');
    // The spy starts after the second press, so the answer must still be on its way by then; the
    // delayed reply sees to that.
    QSignalSpy checked(dialog.get(), &ConnectionDialog::checked);
    QVERIFY(checked.wait(waitMs));
    QCOMPARE(server.requestsTo("/get_top_data.php").size(), 1);
    QCOMPARE(dialog->resultText(), u"Сервер отвечает: 0 тестов"_s);

    // Closed while the answer is on its way: nothing happens when it comes.
    pressAlt(dialog.get(), u'п');
    // Two requests: one from the finished check and one from this press. Once the server has the
    // second, Escape is sure to land midway.
    QTRY_COMPARE_WITH_TIMEOUT(server.requestsTo("/get_top_data.php").size(), 2, waitMs);
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
    dialog.reset();
    QCOMPARE(settings->servers(), QList<ServerAddress>());
    // Destroying the dialog must also drop its connection, not leave it waiting for the reply.
    QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 0, waitMs);
}

void ConnectionTest::connectRemembersAndAFreshStartUsesIt() {
    ScriptedServer server;
    auto dialog = openDialog(server.address());
    // Enter without a check first: connecting does not depend on one.
    QTest::keyClick(dialog.get(), Qt::Key_Return);
    const ServerAddress chosen{.host = u"127.0.0.1"_s, .port = server.port()};
    QCOMPARE(dialog->chosen(), chosen);
    dialog.reset();
    // The client starts again: its settings read afresh from the file.
    reopenSettings();
    QCOMPARE(settings->lastServer(), chosen);
}

void ConnectionTest::menuSwitchesBetweenRememberedServers() {
    ScriptedServer school;
    ScriptedServer district;
    school.answer("/getGrades.php", ScriptedServer::json("[]"));
    district.answer("/getGrades.php", ScriptedServer::json("[]"));
    const ServerAddress first{.host = u"127.0.0.1"_s, .port = school.port()};
    const ServerAddress second{.host = u"127.0.0.1"_s, .port = district.port()};
    // The school is remembered last, so finding the district as the last server at the end can
    // only come from the switch.
    settings->remember(second);
    settings->remember(first);
    {
        // The app holds a pointer to the settings, so it lives in a block that ends before
        // reopenSettings() destroys them.
        MyApp app(first, settings.get());
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app.window()));
        QTRY_COMPARE_WITH_TIMEOUT(school.requestsTo("/getGrades.php").size(), 1, waitMs);
        QMenu* menu = probe::button(app.window().top(), u"Ещё"_s)->menu();
        // Emitted by hand in place of opening the menu, so that whatever is filled in on this
        // signal is there, with no popup on screen to close.
        Q_EMIT menu->aboutToShow();
        QStringList items;
        QAction* other = nullptr;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator())
                continue;
            items.append(action->text());
            if (action->text() == district.address())
                other = action;
        }
        QVERIFY2(items.contains(u"Сервер…"_s) && items.contains(school.address()) && other,
                 qPrintable(items.join(u", "_s)));
        QSignalSpy shown(qobject_cast<HomePage*>(app.window().widget(0)), &HomePage::gradesShown);
        other->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(district.requestsTo("/getGrades.php").size(), 1, waitMs);
        QCOMPARE(app.appLogic().server(), second);
        // At least one, not exactly one: the school's request has reached its server by now, but
        // its grades may be shown only after the spy was set.
        QTRY_VERIFY_WITH_TIMEOUT(shown.count() >= 1, waitMs);
    }
    reopenSettings();
    QCOMPARE(settings->lastServer(), second);
}

void ConnectionTest::windowKeepsItsPlace() {
    ScriptedServer server;
    server.answer("/getGrades.php", ScriptedServer::json("[]"));
    const ServerAddress address{.host = u"127.0.0.1"_s, .port = server.port()};
    // Each start waits for its grades, so that no fetch outlives the case.
    const auto gradesOf = [](MyApp& app) {
        // Held by pointer because a QSignalSpy, being a QObject, can be neither copied nor moved.
        return std::make_unique<QSignalSpy>(qobject_cast<HomePage*>(app.window().widget(0)),
                                            &HomePage::gradesShown);
    };
    {
        MyApp app(address, settings.get());
        const auto shown = gradesOf(app);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app.window()));
        // The size has to differ from the one a window opens with by itself, or finding it again
        // would prove nothing.
        app.window().resize(530, 640);
        QTRY_COMPARE_WITH_TIMEOUT(app.window().size(), QSize(530, 640), waitMs);
        // The count is looked at first because wait() would miss a signal that came while the
        // window was being resized.
        QVERIFY(shown->count() == 1 || shown->wait(waitMs));
    }
    reopenSettings();
    MyApp again(address, settings.get());
    const auto shown = gradesOf(again);
    again.show();
    QVERIFY(QTest::qWaitForWindowExposed(&again.window()));
    QCOMPARE(again.window().size(), QSize(530, 640));
    QVERIFY(shown->count() == 1 || shown->wait(waitMs));
}

void ConnectionTest::qtTextsAreRussian() {
    QVERIFY(MyApp::loadQtTranslations(*qApp));
    QFileDialog dialog(nullptr, u"Экспорт в CSV"_s);
    // A native dialog would have no Qt buttons to read, and its words would come from the
    // platform.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QStringList buttons;
    for (const QAbstractButton* button : dialog.findChild<QDialogButtonBox*>()->buttons())
        buttons.append(button->text().remove(u'&'));
    // The order of the buttons depends on the platform's style, so they are compared sorted.
    buttons.sort();
    QCOMPARE(buttons, (QStringList{u"Отмена"_s, u"Сохранить"_s}));
    QLineEdit field;
    QVERIFY(QCoreApplication::translate("QLineEdit", "Select All").contains(u"Выделить"_s));
}

void ConnectionTest::connectionLineSaysWhyAndGoes() {
    ScriptedServer server;
    server.answer("/getGrades.php", ScriptedServer::json("[]"));
    // The port is taken first and then closed, so the app's first fetch is refused and the same
    // address can answer later.
    server.goDown();
    MyApp app(ServerAddress{.host = u"127.0.0.1"_s, .port = server.port()});
    app.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app.window()));
    auto* line = app.window().top()->findChild<ConnectionLine*>();
    QVERIFY(line);
    // The counter is shared by the whole run; from zero, the 2 awaited below means the fetch at
    // start and the one by F5.
    failedFetches = 0;
    // Each call covers one message and fails the case if that message does not come, so every
    // expected failure needs its own.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^getGrade failed: "_s));
    const QString expected =
        u"Нет связи с сервером %1: соединение отклонено. F5 — повторить."_s.arg(server.address());
    QTRY_COMPARE_WITH_TIMEOUT(line->text(), expected, waitMs);
    QVERIFY(app.window().top()->findChild<QLabel*>(u"loading"_s)->isVisible());
    // F5 fails the same way: the line stays as it was.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^getGrade failed: "_s));
    QTest::keyClick(&app.window(), Qt::Key_F5);
    // The line reads the same before and after, so only the count shows that the second fetch has
    // ended.
    QTRY_COMPARE_WITH_TIMEOUT(failedFetches, 2, waitMs);
    QCOMPARE(line->text(), expected);
    QVERIFY(server.comeBack());
    QTest::keyClick(&app.window(), Qt::Key_F5);
    QTRY_VERIFY_WITH_TIMEOUT(line->isHidden(), waitMs);
    // Refused connections never reached the server, so only the last fetch is on its list.
    QCOMPARE(server.requestsTo("/getGrades.php").size(), 1);
}

QTEST_MAIN(ConnectionTest)
#include "test_connection.moc"
