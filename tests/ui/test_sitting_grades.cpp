// A teacher's whole way with the pupils' side, offscreen, against the reference server: a test
// opened for pupils on zachet-server's command line, a pupil's attempt through the pupils'
// requests, and the grades screen showing the attempt's row after a refresh. Through nginx too.
#include "bloc.h"
#include "case_end.h"
#include "event_wait.h"
#include "form_probe.h"
#include "main_app.h"
#include "reference_server.h"
#include "sample_forms.h"
#include "screens/home_page.h"
#include "server_client.h"
#include "server_process.h"
#include "ui_probe.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QString pupilName = u"Новикова Вера"_s;

using plainhttp::pupilPost;

} // namespace

class SittingGradesTest final : public QObject {
    Q_OBJECT

    std::unique_ptr<ReferenceServer> server;
    std::unique_ptr<MyApp> app;

    HomePage* home() const { return qobject_cast<HomePage*>(app->window().widget(0)); }
    LazyList* list() const { return home()->findChild<LazyList*>(u"gradeList"_s); }
    // The server tests' sample test "t", of five free-answer questions: all right gives a 5.
    void addTest() {
        QCOMPARE(plainhttp::postForm(server->port(), u"/postTest.php"_s, testFields(u"t"_s)).status,
                 200);
        for (int i = 1; i <= 5; ++i) {
            QCOMPARE(plainhttp::postForm(server->port(), u"/postQuestion.php"_s,
                                         questionFields(u"вопрос %1"_s.arg(i)))
                         .status,
                     200);
        }
    }
    Finished command(const QStringList& arguments) {
        return runToEnd(QStringList{u"--db"_s, server->database()} + arguments);
    }

private Q_SLOTS:
    void init() {
        server = std::make_unique<ReferenceServer>(true);
        addTest();
        app =
            std::make_unique<MyApp>(ServerAddress{.host = u"127.0.0.1"_s, .port = server->port()});
        app->window().resize(420, 700);
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(&app->window()));
        QTRY_COMPARE_WITH_TIMEOUT(list()->rowCount(), 12, eventWaitMs); // the demo's grades
    }
    void cleanup() {
        VERIFY_CASE_ENDED(app ? &app->appLogic() : nullptr);
        app.reset();
        server.reset();
    }

    void aFinishedAttemptIsARowOfTheGradesScreen_data() {
        QTest::addColumn<bool>("closedFirst");
        QTest::addColumn<int>("rows"); // of the pupil after the refresh
        QTest::newRow("finished, «Завершить» sent twice") << false << 1;
        QTest::newRow("closed before the pupil came") << true << 0;
    }
    void aFinishedAttemptIsARowOfTheGradesScreen() {
        QFETCH(bool, closedFirst);
        QFETCH(int, rows);
        const Finished opened = command({u"--open-test"_s, u"t"_s, u"--class"_s, u"3Б"_s});
        const QString code =
            QRegularExpression(u"^code (\\d{6}): "_s).match(opened.out).captured(1);
        QVERIFY2(opened.exitCode == 0 && !code.isEmpty(), qPrintable(opened.out + opened.err));
        if (closedFirst)
            QCOMPARE(command({u"--close-test"_s, u"t"_s}).exitCode, 0);

        int status = 0;
        const QJsonObject attempt =
            pupilPost(server->port(), u"start"_s,
                      {{u"code"_s, code}, {u"name"_s, pupilName}, {u"class"_s, u"3Б"_s}}, &status);
        QCOMPARE(status, closedFirst ? 404 : 200);
        if (!closedFirst) {
            const QString token = attempt[u"token"_s].toString();
            QJsonObject answers;
            for (const QJsonValue& question : attempt[u"questions"_s].toArray())
                answers.insert(QString::number(question[u"id"_s].toInteger()),
                               QJsonObject{{u"typed"_s, u"Да"_s}});
            pupilPost(server->port(), u"answers"_s, {{u"token"_s, token}, {u"answers"_s, answers}},
                      &status);
            QCOMPARE(status, 200);
            for (int press = 0; press < 2; ++press) {
                pupilPost(server->port(), u"finish"_s, {{u"token"_s, token}}, &status);
                QCOMPARE(status, 200);
            }
        }

        QTest::keyClick(&app->window(), Qt::Key_F5);
        // The refresh has answered and its rows are shown, a row more or none.
        QCOMPARE(leftUnderWay(&app->appLogic()), QString());
        QCOMPARE(list()->rowCount(), 12 + rows);
        // Found as a teacher finds a pupil among a school's rows.
        QTest::keyClick(&app->window(), Qt::Key_F, Qt::ControlModifier);
        formProbe::type(home()->findChild<QLineEdit*>(u"gradeFilter"_s), pupilName);
        const QList<QStringList> row = {{pupilName, u"Тест: т"_s, u"Оценка: 5"_s, u"Класс 3Б"_s}};
        QTRY_COMPARE_WITH_TIMEOUT(probe::cards(list()), rows > 0 ? row : QList<QStringList>(),
                                  eventWaitMs);
    }
};

QTEST_MAIN(SittingGradesTest)
#include "test_sitting_grades.moc"
