// A test conducted from the window, offscreen, against zachet-server: «Провести тест…» in the
// card's menu, the projector screen with its code, address and QR code (read back by zbarimg),
// three pupils through the page's own requests followed live, and «Завершить досрочно» finishing
// the attempt still going. A server of another make shows none of it and is asked nothing more;
// a refusal, a server that never answers and a window closed meanwhile leave one sitting or none.
#include "bloc.h"
#include "cards/widgets.h"
#include "case_end.h"
#include "event_wait.h"
#include "forms/conduct_test.h"
#include "main_app.h"
#include "memory_server.h"
#include "reference_server.h"
#include "screens/sitting_screen.h"
#include "screens/tests_page.h"
#include "scripted_server.h"
#include "settle.h"
#include "sitting_client.h"
#include "sitting_rules.h"
#include "sitting_samples.h"
#include "sitting_texts.h"
#include "storage.h"
#include "ui_probe.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The cases drive the client's window by mouse and keys, then check both what it shows and what
// the server holds or was asked. The reference server and its storage live through all the cases,
// while the scripted and memory servers are made anew for each; start() picks one by its port.
// From there the usual path is openTests(), the focused card's menu or Ctrl+T, the form, and then
// the projector screen. Answers arrive over the network, so results that depend on them are polled
// for up to eventWaitMs.
const QByteArray fractionsJson =
    R"([{"testName":"Дроби","tableName":"drobi","score_for_5":"1","score_for_4":"1",)"
    R"("score_for_3":"1","score_for_2":"0","class":"5А","author":"Иванова"}])";

// What zbarimg reads in the image: the QR code's text, or an empty text.
QString decoded(const QImage& image) {
    // The directory and the image in it are deleted on return, after zbarimg has ended.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"qr.png"_s);
    if (!image.save(path))
        return {};
    QProcess zbar;
    zbar.start(u"zbarimg"_s, {u"--raw"_s, u"-q"_s, path});
    // This also fails when zbarimg could not be started, so a missing program reads as an empty
    // text.
    if (!zbar.waitForFinished(eventWaitMs))
        return {};
    // The program ends its output with a line break, which would spoil an exact comparison.
    return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}

// Looks controls up by the name a screen reader speaks, so a control that lost it is not found.
// Control narrows the search to one type, and no match gives null.
template <typename Control> Control* named(const QWidget* screen, const QString& accessibleName) {
    for (Control* control : screen->findChildren<Control*>()) {
        if (control->accessibleName() == accessibleName)
            return control;
    }
    return nullptr;
}

// Gives one text for each row, in row order, so the columns can be compared side by side. A cell
// without an item gives an empty text and keeps its place.
QStringList column(const QTableWidget* table, int index) {
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row)
        texts.append(table->item(row, index) ? table->item(row, index)->text() : QString());
    return texts;
}

} // namespace

// Members are destroyed in reverse order, so the app goes before the servers it talks to;
// cleanup() keeps that order as well.
class ConductTestTest final : public QObject {
    Q_OBJECT

    std::unique_ptr<ReferenceServer> reference;
    // Gives set answers by path, late if a delay is set, and keeps the requests for counting.
    std::unique_ptr<ScriptedServer> scripted;
    // Stands for the server that offers no sittings.
    std::unique_ptr<MemoryServer> memory;
    std::unique_ptr<MyApp> app;

    // The cases with a scripted server set its answers before calling this, so that no early
    // request finds its path without one.
    void start(quint16 port) {
        app = std::make_unique<MyApp>(ServerAddress{.host = u"127.0.0.1"_s, .port = port});
        app->window().resize(1000, 700);
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(&app->window()));
    }
    // Read anew at each use, because the top screen changes as screens open and close;
    // startButton() and note() look only there.
    Screen* top() const { return app->window().top(); }
    // A popup menu takes the activation with it: the window's keys work once it is back.
    bool activated() {
        app->window().activateWindow();
        return QTest::qWaitForWindowActive(&app->window());
    }
    // The tests screen, opened from the grades' screen, once its one card shows.
    bool openTests() {
        // The button belongs to the first screen, so a case that comes here a second time goes
        // back to that screen first.
        QTest::mouseClick(probe::button(app->window().widget(0), u"Тесты"_s), Qt::LeftButton);
        // The screen itself must be on top at once; only its card is waited for, as the list comes
        // from the server.
        return qobject_cast<TestsPage*>(top()) &&
               QTest::qWaitFor([this] { return liveCard() != nullptr; }, eventWaitMs);
    }
    // The one card, focused; found anew each time, as the list may build it again.
    QWidget* liveCard() const {
        auto* list = top()->findChild<LazyList*>();
        // Null until the list holds exactly one row and that row is built, which lets openTests()
        // poll this method.
        QWidget* card = list && list->rowCount() == 1 ? list->liveCard(0) : nullptr;
        // The row may be an outer widget that holds the Card; the keys are meant for the inner one
        // then.
        if (card && card->focusPolicy() != Qt::StrongFocus)
            card = card->findChild<Card*>();
        if (card)
            card->setFocus();
        return card;
    }
    // The entries of the focused card's menu, as it shows them.
    QStringList menu() {
        // Opens a new menu at each call. Callers poll this method, since an entry can appear only
        // after the server's answer has come.
        QTest::keyClick(liveCard(), Qt::Key_Menu);
        if (!QTest::qWaitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); },
                             eventWaitMs))
            return {};
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QStringList entries;
        for (const QAction* action : menu->actions())
            entries.append(action->text());
        // Closed before returning, so that the next poll does not read the old menu and its
        // entries.
        menu->close();
        return entries;
    }
    // Returns null when the key opened nothing, as the tests screen is then still on top. The
    // result is read without a wait, so the form has to open within the key press.
    ConductTest* conductForm() {
        // The key of the menu's entry, on the focused card.
        QTest::keyClick(liveCard(), Qt::Key_T, Qt::ControlModifier);
        return qobject_cast<ConductTest*>(top());
    }
    QToolButton* startButton() const { return top()->findChild<QToolButton*>(u"startSitting"_s); }
    // A missing label and a hidden one both give an empty text, so a comparison with words also
    // proves that they show. isVisibleTo() asks about the label within its screen, whatever the
    // state of the window.
    QString note(const char* name) const {
        const auto* line = top()->findChild<QLabel*>(QString::fromLatin1(name));
        return line && line->isVisibleTo(top()) ? line->text() : QString();
    }
    // Lists the one test, offers sittings and reports none open. The answer to the opening request
    // is left to each case.
    void scriptSittingServer() {
        scripted->answer("/get_top_data.php", ScriptedServer::json(fractionsJson));
        scripted->answer("/zachet/v1/capabilities", ScriptedServer::json("{\"sittings\":true}"));
        scripted->answer("/zachet/v1/sittings", ScriptedServer::json("[]"));
    }

private Q_SLOTS:
    void initTestCase() {
        // Started once for all cases, so sittings and grades stay in its storage from one case to
        // the next.
        reference = std::make_unique<ReferenceServer>();
        QVERIFY(sittingsample::addTest(reference->storage()));
    }
    void init() {
        scripted = std::make_unique<ScriptedServer>();
        memory = std::make_unique<MemoryServer>();
    }
    void cleanup() {
        // Checked while the app and the servers still exist. The app is already null after the
        // case that closes the window itself.
        VERIFY_CASE_ENDED(app ? &app->appLogic() : nullptr, scripted.get());
        VERIFY_CASE_ENDED(static_cast<AppLogic*>(nullptr), memory.get());
        app.reset();
        scripted.reset();
        memory.reset();
        // Each case begins with no sitting open.
        reference->storage().closeSittings(u"drobi"_s, {});
    }
    void cleanupTestCase() { reference.reset(); }

    void conductedFromTheWindow() {
        start(reference->port());
        QVERIFY(openTests());
        // The tab parts the words from the key shown beside them. contains() compares whole
        // entries here, so the key has to match too.
        QTRY_VERIFY_WITH_TIMEOUT(menu().contains(u"Провести тест…\tCtrl+T"_s), eventWaitMs);
        ConductTest* form = conductForm();
        QVERIFY(form);
        QLineEdit* classes = named<QLineEdit>(form, u"Классы"_s);
        QVERIFY(classes);
        QCOMPARE(classes->text(), u"5А"_s); // the test's own class first
        classes->setText(u"5А, 5Б"_s);
        QSpinBox* minutes = named<QSpinBox>(form, u"Время на тест"_s);
        QVERIFY(minutes);
        QCOMPARE(named<QSpinBox>(form, u"Попыток у ученика"_s)->value(), 1);
        QCOMPARE(minutes->text(), u"без ограничения"_s);
        minutes->setValue(40);
        // Pressed twice before the server answers: one sitting.
        const QPointer<ConductTest> pressed(form);
        QVERIFY(activated());
        QTest::mouseClick(startButton(), Qt::LeftButton);
        if (pressed)
            QTest::keyClick(pressed, Qt::Key_Return, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<SittingScreen*>(top()), eventWaitMs);
        const std::optional<QList<Sitting>> sittings = reference->storage().sittings();
        QVERIFY(sittings);
        // Sittings of earlier cases are still stored but carry a closing time, so only open ones
        // are counted; two requests sent by the two presses would give 2.
        const auto open = std::count_if(sittings->cbegin(), sittings->cend(),
                                        [](const Sitting& s) { return s.closedAt.isEmpty(); });
        QCOMPARE(open, 1);
        const Sitting sitting = sittings->constLast();
        // The single line «5А, 5Б» was split at the comma and the space dropped.
        QCOMPARE(sitting.classes, QStringList({u"5А"_s, u"5Б"_s}));
        QCOMPARE(sitting.minutes, 40);
        QCOMPARE(sitting.attempts, 1);

        // For the back of the classroom: the code big, the address and its QR code.
        Screen* projector = top();
        const auto* code = projector->findChild<QLabel*>(u"sittingCode"_s);
        QCOMPARE(code->text(), spacedCode(sitting.code));
        // In a window 700 high the code must be at least 105 pixels high.
        QVERIFY(code->font().pixelSize() >= 0.15 * app->window().window()->height());
        const QString page = u"http://127.0.0.1:%1/"_s.arg(reference->port());
        QCOMPARE(note("sittingAddress"), u"Адрес: "_s + page);
        const auto* qr = projector->findChild<QLabel*>(u"sittingQr"_s);
        // The picture on the screen is decoded, not the text it was made from. The link carries
        // the code without the spacing used for display.
        QCOMPARE(decoded(qr->pixmap().toImage()), page + u"?code="_s + sitting.code);

        const quint16 port = reference->port();
        // The attempts are started by direct requests that bypass the client, so the screen can
        // learn of them only from the server. The third is never finished here and stays the one
        // still going.
        const QString first =
            sittingsample::startAttempt(port, sitting.code, u"Белова Анна"_s, u"5А"_s);
        const QString second =
            sittingsample::startAttempt(port, sitting.code, u"Лебедев Олег"_s, u"5А"_s);
        const QString third =
            sittingsample::startAttempt(port, sitting.code, u"Орлова Вера"_s, u"5А"_s);
        QVERIFY(!first.isEmpty() && !second.isEmpty() && !third.isEmpty());
        QCOMPARE(sittingsample::finishAttempt(port, first), 200);
        QCOMPARE(sittingsample::finishAttempt(port, second), 200);
        auto* pupils = projector->findChild<QTableWidget*>(u"sittingPupils"_s);
        QTRY_COMPARE_WITH_TIMEOUT(note("sittingCounts"), u"Начали 3 ученика · Завершили 2 из 3"_s,
                                  eventWaitMs);
        // Waited for apart from the counts, so the case does not rely on both being updated in the
        // same step. The names need no wait after it.
        QTRY_COMPARE_WITH_TIMEOUT(
            column(pupils, 2),
            QStringList({u"завершено, оценка 2"_s, u"завершено, оценка 2"_s, u"отвечает"_s}),
            eventWaitMs);
        QCOMPARE(column(pupils, 0),
                 QStringList({u"Белова Анна"_s, u"Лебедев Олег"_s, u"Орлова Вера"_s}));
        QCOMPARE(note("sittingTimeLeft"), u"Осталось 40 минут"_s);

        // Asked first: «Не завершать» leaves it open.
        auto* end = projector->findChild<QToolButton*>(u"endSitting"_s);
        QCOMPARE(end->accessibleName(), u"Завершить досрочно"_s);
        // Waits for the question and presses the button with the given text. True means that the
        // question appeared, not that a button matched; the checks after each call show what the
        // press did.
        const auto answerAsk = [projector](const QString& button) {
            QMessageBox* ask = nullptr;
            if (!QTest::qWaitFor(
                    [&] { return (ask = projector->findChild<QMessageBox*>(u"endSittingAsk"_s)); },
                    eventWaitMs))
                return false;
            for (QAbstractButton* candidate : ask->buttons()) {
                if (candidate->text() == button)
                    candidate->click();
            }
            return true;
        };
        QVERIFY(activated());
        QTest::keyClick(&app->window(), Qt::Key_E, Qt::ControlModifier);
        QVERIFY(answerAsk(u"Не завершать"_s));
        // The old question must be gone before Ctrl+E is pressed again, or answerAsk() could find
        // it and answer the wrong one.
        QTRY_VERIFY_WITH_TIMEOUT(!projector->findChild<QMessageBox*>(u"endSittingAsk"_s),
                                 eventWaitMs);
        QCOMPARE(reference->storage().sitting(sitting.code)->closedAt, QString());
        // The message box took the activation, so the window needs it back for the next shortcut.
        QVERIFY(activated());
        QTest::keyClick(&app->window(), Qt::Key_E, Qt::ControlModifier);
        QVERIFY(answerAsk(u"Завершить"_s));
        QTRY_COMPARE_WITH_TIMEOUT(note("sittingTimeLeft"), u"Тест завершён"_s, eventWaitMs);
        // Read without a wait: the counts and the table must already be right when the end of the
        // test is shown.
        QCOMPARE(note("sittingCounts"), u"Начали 3 ученика · Завершили 3 из 3"_s);
        // The pupil who was still answering now has a mark like the other two.
        QCOMPARE(column(pupils, 2), QStringList(3, u"завершено, оценка 2"_s));
        QVERIFY(!end->isEnabled());
        const std::optional<QList<GradeRow>> rows = reference->storage().grades();
        QVERIFY(rows);
        // Three rows mean that the attempt cut short was graded as well. The number is exact
        // despite the shared storage, since no other case here starts an attempt.
        QCOMPARE(std::count_if(rows->cbegin(), rows->cend(),
                               [](const GradeRow& row) { return row.testName == u"Дроби"_s; }),
                 3);
    }

    // A sitting opened before the window (or in another one) is in the card's menu, and shows.
    void openSittingListedAfterARestart() {
        // Opened straight in the storage before the client starts, so the client can know of it
        // only from the server. The call fills in opened, whose code the later checks need; no
        // minutes are given, hence the text about no time limit.
        Sitting opened;
        QCOMPARE(openSittingWithNewCode(reference->storage(),
                                        {.tableName = u"drobi"_s, .classes = {u"5А"_s}}, &opened),
                 Storage::Change::Done);
        start(reference->port());
        QVERIFY(openTests());
        const QString entry = u"Идёт: 5А, код "_s + spacedCode(opened.code);
        QTRY_VERIFY_WITH_TIMEOUT(menu().contains(entry), eventWaitMs);
        // The polling closed its menu each time, so it is opened once more to trigger the entry.
        QTest::keyClick(liveCard(), Qt::Key_Menu);
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<QMenu*>(QApplication::activePopupWidget()),
                                 eventWaitMs);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        for (QAction* action : menu->actions()) {
            if (action->text() == entry)
                action->trigger();
        }
        menu->close();
        QVERIFY(qobject_cast<SittingScreen*>(top()));
        QCOMPARE(note("sittingCode"), spacedCode(opened.code));
        // Zero takes the form «учеников», where three took «ученика».
        QTRY_COMPARE_WITH_TIMEOUT(note("sittingCounts"), u"Начали 0 учеников · Завершили 0 из 0"_s,
                                  eventWaitMs);
        QCOMPARE(note("sittingTimeLeft"), u"Без ограничения времени"_s);
    }

    // A server of another make: no entry, no key, and nothing asked beyond the one look.
    void noEntryWithoutTheOffer() {
        memory->addTest(QJsonDocument::fromJson(fractionsJson).array().at(0).toObject());
        start(memory->port());
        QVERIFY(openTests());
        QTRY_COMPARE_WITH_TIMEOUT(memory->count("/zachet/v1/capabilities"), 1, eventWaitMs);
        // An empty text means that no request is still under way, so the entries missing below are
        // not merely late.
        QCOMPARE(leftUnderWay(&app->appLogic()), QString());
        const QStringList entries = menu();
        // Shows that the menu did open; an empty list would pass the two checks after it.
        QVERIFY(entries.contains(u"Открыть\tEnter"_s));
        // The entries are joined so that a part of a text is enough to find one, whatever key or
        // code follows it.
        QVERIFY(!entries.join(u'\n').contains(u"Провести"_s));
        QVERIFY(!entries.join(u'\n').contains(u"Идёт"_s));
        QTest::keyClick(liveCard(), Qt::Key_T, Qt::ControlModifier);
        QVERIFY(qobject_cast<TestsPage*>(top()));
        // Back to the grades and to the tests again: the answer is kept.
        QTest::keyClick(&app->window(), Qt::Key_Escape);
        QVERIFY(openTests());
        QCOMPARE(leftUnderWay(&app->appLogic()), QString());
        // Goes through all the requests of the case, both visits included, and lets through just
        // the one path under this prefix.
        for (const QByteArray& path : memory->paths())
            QVERIFY2(!path.startsWith("/zachet/v1/") || path == "/zachet/v1/capabilities",
                     path.constData());
        QCOMPARE(memory->count("/zachet/v1/capabilities"), 1);
    }

    // Refused, or never answered: the form stays with what was set and says why, and «Начать»
    // works again.
    void startRefusedOrUnanswered_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<QString>("said");
        QTest::newRow("refused")
            << ScriptedServer::response(503, "text/plain", "busy") << 0
            << u"Тест не открыт для учеников: сервер занят, попробуйте ещё раз."_s;
        // The answer is well formed but comes after 3000 ms, against the limit of 300 ms set
        // below, so it is too late.
        QTest::newRow("no answer") << ScriptedServer::json("[]") << 3000
                                   << u"Тест не открыт для учеников: сервер не отвечает."_s;
    }
    void startRefusedOrUnanswered() {
        QFETCH(QByteArray, answer);
        QFETCH(int, delayMs);
        QFETCH(QString, said);
        scriptSittingServer();
        scripted->answer("/zachet/v1/sittings/open", answer, delayMs);
        start(scripted->port());
        // The limit belongs to the running app's client, so it can be set only after start().
        SittingClient::of(app->appLogic()).setRequestLimit(300ms);
        QVERIFY(openTests());
        QTRY_VERIFY_WITH_TIMEOUT(menu().contains(u"Провести тест…\tCtrl+T"_s), eventWaitMs);
        ConductTest* form = conductForm();
        QVERIFY(form);
        named<QSpinBox>(form, u"Время на тест"_s)->setValue(15);
        // Must stand before the click that causes the warning. It also demands the warning: the
        // case fails if none comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^open sitting failed: "_s));
        QTest::mouseClick(startButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(note("conductNote"), said, eventWaitMs);
        // The same form is still on top, and the 15 minutes set above must have survived the
        // failure.
        QCOMPARE(top(), form);
        QCOMPARE(named<QSpinBox>(form, u"Время на тест"_s)->value(), 15);
        QVERIFY(startButton()->isEnabled());
        // The client does not try again by itself after a failure.
        QCOMPARE(scripted->requestsTo("/zachet/v1/sittings/open").size(), 1);
    }

    // The window closed while «Начать» waits: nothing is left waiting on the gone screen.
    void windowClosedWhileStarting() {
        scriptSittingServer();
        // The delay of 1500 ms leaves time to close the window while the request is still waiting.
        scripted->answer("/zachet/v1/sittings/open",
                         ScriptedServer::json(R"([{"code":"123456","tableName":"drobi",)"
                                              R"("classes":["5А"],"minutes":0,"attempts":1}])"),
                         1500);
        start(scripted->port());
        QVERIFY(openTests());
        QTRY_VERIFY_WITH_TIMEOUT(menu().contains(u"Провести тест…\tCtrl+T"_s), eventWaitMs);
        QVERIFY(conductForm());
        QTest::mouseClick(startButton(), Qt::LeftButton);
        // The request must have reached the server before the app goes, or nothing would be
        // waiting when the window closes.
        QTRY_COMPARE_WITH_TIMEOUT(scripted->requestsTo("/zachet/v1/sittings/open").size(), 1,
                                  eventWaitMs);
        app.reset(); // the window, its screens and the client's logic with them
        // The server sees the exchange end, whether it was answered or dropped.
        QTRY_VERIFY_WITH_TIMEOUT(scripted->openExchanges().isEmpty(), eventWaitMs);
        QCOMPARE(leftUnderWay(static_cast<AppLogic*>(nullptr)), QString());
        // Closing the window sent no second request.
        QCOMPARE(scripted->requestsTo("/zachet/v1/sittings/open").size(), 1);
    }
};

QTEST_MAIN(ConductTestTest)
#include "test_conduct_test.moc"
