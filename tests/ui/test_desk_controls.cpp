// What the window's controls say of themselves, offscreen: every icon button's tooltip with its
// keys, «⋮» drawn in every state, a confirmation that goes away, and an import's pasted text
// asked about before Escape throws it away.
#include "connection_dialog.h"
#include "form_probe.h"
#include "main_app.h"
#include "print/print_test.h"
#include "screens/import_questions.h"
#include "screens/tests_page.h"
#include "server_settings.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The share of a picture's pixels that are near white: the title bar's glyphs are white on
// indigo, so a button drawn right has some and a white square has nearly all.
double whiteShare(const QImage& picture) {
    qsizetype white = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            white += qGray(picture.pixel(x, y)) > 230;
    }
    return double(white) / (qsizetype(picture.width()) * picture.height());
}

// What came up: the message box's name, once one has.
using Asked = std::shared_ptr<QString>;

// Clicks `answer` on the message box that comes up next (any button, on a box not `name`, so
// that the case goes on to fail), and says which box it was.
Asked answerWhenAsked(const QString& name, const QString& answer) {
    auto asked = std::make_shared<QString>();
    QTimer::singleShot(0, [=] {
        QWidget* box = nullptr;
        if (!QTest::qWaitFor([&] { return (box = QApplication::activeModalWidget()); }, 5000))
            return;
        *asked = box->objectName();
        for (QPushButton* button : box->findChildren<QPushButton*>()) {
            if (button->text() == answer || *asked != name)
                return button->click();
        }
    });
    return asked;
}

} // namespace

class DeskControlsTest final : public QObject {
    Q_OBJECT

    std::unique_ptr<ScriptedServer> server;
    std::unique_ptr<MyApp> app;

private Q_SLOTS:
    void init() {
        server = std::make_unique<ScriptedServer>();
        server->answer("/get_top_data.php", ScriptedServer::json("[]"));
        server->answer("/getGrades.php", ScriptedServer::json("[]"));
        app =
            std::make_unique<MyApp>(ServerAddress{.host = u"127.0.0.1"_s, .port = server->port()});
        // The title bar's icons come once the first list is on screen.
        bool started = false;
        app->afterFirstCard([&started] { started = true; });
        app->window().resize(480, 800);
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(&app->window()));
        QVERIFY(QTest::qWaitFor([&started] { return started; }, eventWaitMs));
    }
    void cleanup() {
        app.reset();
        server.reset();
    }

    // The grades screen and the tests screen: every button that shows only an icon names
    // itself in its tooltip, with the key that does the same.
    void everyIconButtonHasATooltipWithItsKeys() {
        QTest::mouseClick(probe::button(app->window().top(), u"Тесты"_s), Qt::LeftButton);
        QTRY_VERIFY(qobject_cast<TestsPage*>(app->window().top()));
        QMap<QString, QString> tips;
        for (int screen = 0; screen < app->window().count(); ++screen) {
            for (QToolButton* button : app->window().widget(screen)->findChildren<QToolButton*>()) {
                // A line edit's clear button is Qt's own, named by Qt.
                if (button->icon().isNull() || qobject_cast<QLineEdit*>(button->parent()))
                    continue;
                QVERIFY2(
                    button->toolTip().startsWith(button->accessibleName()) &&
                        !button->accessibleName().isEmpty(),
                    qPrintable(button->objectName() + u' ' +
                               QLatin1StringView(button->metaObject()->className()) + u' ' +
                               QLatin1StringView(button->parent()->metaObject()->className())));
                tips.insert(button->accessibleName(), button->toolTip());
            }
        }
        QCOMPARE(tips.value(u"Обновить"_s), u"Обновить (F5)"_s);
        QCOMPARE(tips.value(u"Назад"_s), u"Назад (Esc)"_s);
        QCOMPARE(tips.value(u"Ещё"_s), u"Ещё"_s);
        QCOMPARE(tips.value(u"Тесты"_s), u"Тесты"_s);
        QVERIFY(tips.contains(u"Добавить"_s));
    }

    // «⋮» stays a white glyph on the title bar at rest, under the mouse, pressed, and after
    // its menu has opened and closed.
    void moreButtonIsDrawnInEveryState() {
        QToolButton* more = probe::button(app->window().top(), u"Ещё"_s);
        QVERIFY(more);
        const auto drawnRight = [&](const char* state) {
            // Drawn on its title bar, as the window shows it.
            const double share = whiteShare(more->parentWidget()->grab(more->geometry()).toImage());
            QVERIFY2(share > 0.01 && share < 0.4,
                     qPrintable(u"%1: %2"_s.arg(QLatin1StringView(state)).arg(share)));
        };
        drawnRight("at rest");
        QEvent enter(QEvent::Enter);
        more->setAttribute(Qt::WA_UnderMouse, true);
        QApplication::sendEvent(more, &enter);
        drawnRight("under the mouse");
        more->setDown(true);
        drawnRight("pressed");
        more->setDown(false);
        QTimer::singleShot(0, more->menu(), [menu = more->menu()] {
            QVERIFY(QTest::qWaitFor([menu] { return menu->isVisible(); }, 5000));
            menu->close();
        });
        more->showMenu();
        drawnRight("after its menu");
    }

    // «Файл … сохранён» is said, then goes away by itself; the next note is said anew.
    void aConfirmationGoesAway() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const Test test{.testName = u"Дроби"_s, .tableName = u"fractions"_s, .score5 = u"2"_s};
        auto* screen =
            new PrintTest(test, QList<Question>{{u"wr"_s, u"Половина?"_s, u"1"_s, {}, {u"1/2"_s}}});
        app->window().push(screen);
        const QString path = dir.filePath(u"тест.pdf"_s);
        screen->setFileChooser(
            [&](QWidget*, const QString&, const QString&, const QString&) { return path; });
        auto* status = screen->findChild<QLabel*>(u"printStatus"_s);
        screen->savePdf();
        QVERIFY(status->isVisible());
        QVERIFY(status->text().startsWith(u"Файл «"_s));
        QTRY_VERIFY_WITH_TIMEOUT(!status->isVisible(), int(confirmationShown.count()) + 5000);
        screen->savePdf();
        QVERIFY(status->isVisible());
    }

    // An empty list says what to do, over the list the screen still shows.
    void emptyListsSayWhatToDo() {
        const auto note = [](Screen* screen) {
            auto* label = screen->findChild<QLabel*>(u"emptyList"_s);
            return label && label->isVisible() ? label->text() : QString();
        };
        QTRY_VERIFY(!note(app->window().top()).isEmpty());
        QVERIFY(note(app->window().top()).startsWith(u"Оценок пока нет"_s));
        QTest::mouseClick(probe::button(app->window().top(), u"Тесты"_s), Qt::LeftButton);
        QTRY_COMPARE(note(app->window().top()), u"Тестов пока нет. Добавить — «+»"_s);
    }

    // A message of two lines in «Подключение к серверу» grows the dialog: it stands whole above
    // the buttons.
    void theConnectionDialogGrowsWithItsMessage() {
        QTemporaryDir dir;
        QSettings stored(dir.filePath(u"zachet.ini"_s), QSettings::IniFormat);
        ServerSettings settings(stored);
        ConnectionDialog dialog(settings, QString());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const int before = dialog.height();
        dialog.findChild<QLineEdit*>(u"serverAddress"_s)->setText(u"школьный сервер"_s);
        for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
            if (button->accessibleName() == u"Проверить"_s)
                button->click();
        }
        auto* result = dialog.findChild<QLabel*>(u"checkResult"_s);
        QTRY_VERIFY(result->text().contains(u"не адрес сервера"_s));
        QTRY_VERIFY(result->height() >= result->heightForWidth(result->width()));
        QVERIFY(result->heightForWidth(result->width()) > result->fontMetrics().lineSpacing());
        QVERIFY(dialog.height() > before);
        const int buttonsTop = dialog.findChild<QDialogButtonBox*>()->geometry().top();
        QVERIFY(result->geometry().bottom() < buttonsTop);
    }

    // Escape on an import with pasted text asks; «Остаться» keeps the text, «Закрыть» closes.
    // An empty import closes without asking.
    void escapeOnAnImportWithTextAsksFirst() {
        formProbe::Bench bench;
        bench.stack.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&bench.stack));
        bench.logic.setCurrentTestData(Test{.testName = u"т"_s, .tableName = u"t_a"_s});
        auto* import = bench.open<ImportQuestions>();
        import->setText(u"Первый? {=да}"_s);
        Asked asked = answerWhenAsked(u"leaveImport"_s, u"Остаться"_s);
        QTest::keyClick(import, Qt::Key_Escape);
        QCOMPARE(*asked, u"leaveImport"_s);
        QCOMPARE(bench.stack.top(), import);
        QCOMPARE(import->findChild<QPlainTextEdit*>()->toPlainText(), u"Первый? {=да}"_s);

        // The box gave the focus back to a window; the stack's keys want it active.
        bench.stack.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&bench.stack));
        asked = answerWhenAsked(u"leaveImport"_s, u"Закрыть"_s);
        QTest::keyClick(import, Qt::Key_Escape);
        QCOMPARE(*asked, u"leaveImport"_s);
        QCOMPARE(bench.stack.top(), bench.bottom);
        // Gone, and its Escape with it.
        const QPointer<ImportQuestions> closed(import);
        QTRY_VERIFY(!closed);

        auto* empty = bench.open<ImportQuestions>();
        bench.stack.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&bench.stack));
        asked = answerWhenAsked(u"leaveImport"_s, u"Остаться"_s);
        QTest::keyClick(empty, Qt::Key_Escape);
        QCOMPARE(bench.stack.top(), bench.bottom);
        QCOMPARE(*asked, QString());
    }
};

QTEST_MAIN(DeskControlsTest)
#include "test_desk_controls.moc"
