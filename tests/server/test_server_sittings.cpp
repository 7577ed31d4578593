// Pupils sitting a test on the zachet-server executable: a sitting opened and closed from the
// command line while the server runs, an attempt begun, answered, resumed and finished once into
// one grade row, every refusal changing nothing, the time running out, code guessing held back,
// and no answer a pupil receives holding the key. Every case runs once per engine.
#include "sample_forms.h"
#include "server_client.h"
#include "server_process.h"
#include "test_database.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace plainhttp;

namespace {

const QString teacher = u"Анна"_s;
const QString password = u"тетрадь-42"_s;

// One question of each kind, the key of each a text that appears nowhere else.
struct Sample {
    FormFields fields;
    QJsonObject right;
    QJsonObject wrong;
};

QList<Sample> samples() {
    const auto question = [](const QString& type, const QString& text, const QString& answers,
                             const QString& correct, const QString& left, const QString& right) {
        return FormFields{{u"question"_s, text},   {u"type"_s, type},
                          {u"answers"_s, answers}, {u"correctAnswer"_s, correct},
                          {u"comparable"_s, left}, {u"comparableTo"_s, right},
                          {u"score"_s, u"2"_s},    {u"tableName"_s, u"t"_s}};
    };
    const auto strings = [](const QStringList& list) { return QJsonArray::fromStringList(list); };
    return {
        {question(u"wr"_s, u"Столица <b>Франции</b>?"_s, u""_s, u"Парижъ-ключ"_s, u""_s, u""_s),
         {{u"typed"_s, u"  парижъ-КЛЮЧ "_s}},
         {{u"typed"_s, u"Лион"_s}}},
        {question(u"ch"_s, u"Чётные числа"_s, u"2, 3, 4, 5"_s, u"2, 4"_s, u""_s, u""_s),
         {{u"chosen"_s, strings({u"4"_s, u"2"_s})}},
         {{u"chosen"_s, strings({u"2"_s})}}},
        {question(u"ch"_s, u"Ёлка — это"_s, u"дерево, рыба"_s, u"дерево"_s, u""_s, u""_s),
         {{u"chosen"_s, strings({u"дерево"_s})}},
         {{u"chosen"_s, strings({u"рыба"_s})}}},
        {question(u"co"_s, u"Страна и столица"_s, u""_s, u"Рим, Берлин"_s, u"Италия, Германия"_s,
                  u"Рим, Берлин"_s),
         {{u"matched"_s, strings({u"Рим"_s, u"Берлин"_s})}},
         {{u"matched"_s, strings({u"Берлин"_s, u"Рим"_s})}}},
    };
}

QJsonObject parsed(const HttpAnswer& answer) {
    return QJsonDocument::fromJson(answer.body).object();
}

} // namespace

class ServerSittingsTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase_data() { testdb::addEngines(); }
    void init();
    void cleanup();
    void cleanupTestCase() { testdb::dropOwnDatabase(); }

    void commandLineOpensAndClosesWhileServing();
    void refusesSittingCommands_data();
    void refusesSittingCommands();
    void attemptIsScoredOnceIntoOneGradeRow_data();
    void attemptIsScoredOnceIntoOneGradeRow();
    void resumesByNameAndClassFromAnotherBrowser();
    void refusalsChangeNothing_data();
    void refusalsChangeNothing();
    void serverFinishesWhenTimeRunsOut();
    void changesSentTogetherAreEachAnsweredForItself();
    void aClientGoneBeforeItsAnswerLeavesTheServerServing();
    void codeGuessingIsHeldBack();
    void codeGuessesCountPerClientBehindATrustedProxy_data();
    void codeGuessesCountPerClientBehindATrustedProxy();
    void pageAndAnswersCarryTheirHeaders();
    void teachersEndpointsNeedALogin();
    void attemptsCarryTheirAnswers();

private:
    Finished cli(const QStringList& arguments) {
        return runToEnd(QStringList{u"--db"_s, m_db} + arguments);
    }
    HttpAnswer pupil(const QString& path, const QJsonObject& body) {
        return pupilRaw(path, QJsonDocument(body).toJson(QJsonDocument::Compact));
    }
    HttpAnswer pupilRaw(const QString& path, const QByteArray& body) {
        HttpAnswer answer =
            rawExchange(m_port, rawRequest("POST", u"/zachet/v1/pupil/"_s + path, body));
        m_seen.append(answer.body);
        return answer;
    }
    std::pair<quint16, QByteArray> pupilRequest(const QString& path, const QJsonObject& body) {
        return {m_port, rawRequest("POST", u"/zachet/v1/pupil/"_s + path,
                                   QJsonDocument(body).toJson(QJsonDocument::Compact))};
    }
    HttpAnswer teacherPost(const QString& path, const FormFields& fields) {
        return rawExchange(m_port, rawRequest("POST", path, encodeForm(fields), m_login));
    }
    QString openSitting(const QStringList& extra = {});
    QJsonObject start(const QString& code, const QString& name, const QString& className);
    int gradeRows();
    void restart(const QStringList& extra = {});

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_db;
    std::unique_ptr<QProcess> m_server;
    quint16 m_port = 0;
    QByteArray m_login = basicAuthorization(teacher, password);
    QList<QByteArray> m_seen; // every body a pupil's browser received
};

void ServerSittingsTest::init() {
    m_seen.clear();
    QString engine;
    testdb::prepareCase(m_dir, m_db, engine);
    if (m_db.isEmpty())
        return;
    QCOMPARE(runToEnd({u"--db"_s, m_db, u"--add-user"_s, teacher, u"--password-stdin"_s},
                      password.toUtf8() + '\n')
                 .exitCode,
             0);
    restart();
    QCOMPARE(teacherPost(u"/postTest.php"_s, testFields(u"t"_s)).status, 200);
    for (const Sample& sample : samples())
        QCOMPARE(teacherPost(u"/postQuestion.php"_s, sample.fields).status, 200);
}

void ServerSittingsTest::restart(const QStringList& extra) {
    if (m_server)
        QVERIFY(stop(*m_server));
    m_server = startServer(QStringList{u"--db"_s, m_db} + extra, &m_port);
    QVERIFY(m_port != 0);
}

void ServerSittingsTest::cleanup() {
    if (m_server)
        QVERIFY(stop(*m_server));
    m_server.reset();
    qunsetenv("ZACHET_TEST_MINUTE_MS");
}

QString ServerSittingsTest::openSitting(const QStringList& extra) {
    const Finished opened = cli(QStringList{u"--open-test"_s, u"t"_s} + extra);
    const QRegularExpressionMatch code =
        QRegularExpression(u"^code (\\d{6}): "_s).match(opened.out);
    if (opened.exitCode != 0 || !code.hasMatch())
        qWarning("--open-test: %s %s", qPrintable(opened.out), qPrintable(opened.err));
    return code.captured(1);
}

QJsonObject ServerSittingsTest::start(const QString& code, const QString& name,
                                      const QString& className) {
    const HttpAnswer started =
        pupil(u"start"_s, {{u"code"_s, code}, {u"name"_s, name}, {u"class"_s, className}});
    if (started.status != 200)
        qWarning("start: %d %s", started.status, started.body.constData());
    return parsed(started);
}

int ServerSittingsTest::gradeRows() {
    const HttpAnswer grades =
        rawExchange(m_port, rawRequest("GET", u"/getGrades.php"_s, {}, m_login));
    return grades.status == 200 ? int(QJsonDocument::fromJson(grades.body).array().size()) : -1;
}

void ServerSittingsTest::commandLineOpensAndClosesWhileServing() {
    if (m_db.isEmpty())
        return;
    const QString code =
        openSitting({u"--class"_s, u"5А"_s, u"--class"_s, u"5Б"_s, u"--minutes"_s, u"30"_s});
    QVERIFY(!code.isEmpty());
    const HttpAnswer sitting = pupil(u"sitting"_s, {{u"code"_s, code}});
    QCOMPARE(sitting.status, 200);
    QCOMPARE(parsed(sitting).value(u"classes"_s).toArray(), QJsonArray({u"5А"_s, u"5Б"_s}));
    QCOMPARE(parsed(sitting).value(u"questions"_s).toInt(), 4);

    const Finished listed = cli({u"--sittings"_s});
    QCOMPARE(listed.exitCode, 0);
    QVERIFY2(listed.out.startsWith(code + u"\tt\topen\t5А 5Б\t30\t1\t"_s), qPrintable(listed.out));

    QCOMPARE(cli({u"--close-test"_s, u"t"_s}).exitCode, 0);
    QCOMPARE(pupil(u"sitting"_s, {{u"code"_s, code}}).status, 404);
    QVERIFY(cli({u"--sittings"_s}).out.contains(u"\tclosed\t"_s));
    QCOMPARE(cli({u"--close-test"_s, u"t"_s}).exitCode, 2);
}

void ServerSittingsTest::refusesSittingCommands_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("reason");
    QTest::newRow("unknown test") << QStringList{u"--open-test"_s, u"нет"_s} << u"no test"_s;
    QTest::newRow("negative minutes")
        << QStringList{u"--open-test"_s, u"t"_s, u"--minutes"_s, u"-1"_s} << u"--minutes"_s;
    QTest::newRow("minutes alone") << QStringList{u"--minutes"_s, u"5"_s} << u"--minutes"_s;
    QTest::newRow("class alone") << QStringList{u"--class"_s, u"5А"_s} << u"--class"_s;
    QTest::newRow("empty class") << QStringList{u"--open-test"_s, u"t"_s, u"--class"_s, u" "_s}
                                 << u"class"_s;
    QTest::newRow("two verbs") << QStringList{u"--open-test"_s, u"t"_s, u"--sittings"_s}
                               << u"one at a time"_s;
}

void ServerSittingsTest::refusesSittingCommands() {
    if (m_db.isEmpty())
        return;
    QFETCH(QStringList, arguments);
    QFETCH(QString, reason);
    const Finished refused = cli(arguments);
    QCOMPARE(refused.exitCode, 2);
    QVERIFY2(refused.err.contains(reason), qPrintable(refused.err));
    QCOMPARE(cli({u"--sittings"_s}).out, QString());
}

void ServerSittingsTest::attemptIsScoredOnceIntoOneGradeRow_data() {
    QTest::addColumn<QList<bool>>("right");
    QTest::addColumn<QString>("grade");
    QTest::addColumn<QString>("score");
    // Thresholds of the sample test: 5, 4, 3, 2 points; each question scores 2.
    QTest::newRow("all right") << QList<bool>{true, true, true, true} << u"5"_s << u"8"_s;
    QTest::newRow("all wrong") << QList<bool>{false, false, false, false} << u"2"_s << u"0"_s;
    QTest::newRow("free answer and matching")
        << QList<bool>{true, false, false, true} << u"4"_s << u"4"_s;
    QTest::newRow("the choices") << QList<bool>{false, true, true, false} << u"4"_s << u"4"_s;
}

void ServerSittingsTest::attemptIsScoredOnceIntoOneGradeRow() {
    if (m_db.isEmpty())
        return;
    QFETCH(QList<bool>, right);
    QFETCH(QString, grade);
    QFETCH(QString, score);
    const QString code = openSitting();
    const QJsonObject attempt = start(code, u"Иванов   Иван"_s, u"5А"_s);
    const QString token = attempt.value(u"token"_s).toString();
    QVERIFY(!token.isEmpty());
    QCOMPARE(attempt.value(u"pupil"_s).toString(), u"Иванов Иван"_s);
    const QJsonArray questions = attempt.value(u"questions"_s).toArray();
    QCOMPARE(questions.size(), 4);
    QCOMPARE(questions.at(1).toObject().value(u"multiple"_s).toBool(), true);
    QCOMPARE(questions.at(2).toObject().value(u"multiple"_s).toBool(), false);

    // Saved one at a time and again, as a pupil changes their mind: the last one counts.
    const QList<Sample> all = samples();
    for (qsizetype i = 0; i < all.size(); ++i) {
        const QString id = QString::number(questions.at(i).toObject().value(u"id"_s).toInteger());
        for (const QJsonObject& given : {right.at(i) ? all.at(i).wrong : all.at(i).right,
                                         right.at(i) ? all.at(i).right : all.at(i).wrong}) {
            const HttpAnswer saved = pupil(
                u"answers"_s, {{u"token"_s, token}, {u"answers"_s, QJsonObject{{id, given}}}});
            QCOMPARE(saved.status, 200);
        }
    }
    const int before = gradeRows();
    const HttpAnswer finished = pupil(u"finish"_s, {{u"token"_s, token}});
    QCOMPARE(finished.status, 200);
    const QJsonObject result = parsed(finished).value(u"result"_s).toObject();
    QCOMPARE(result.value(u"grade"_s).toString(), grade);
    QCOMPARE(result.value(u"score"_s).toString(), score);
    QCOMPARE(result.value(u"total"_s).toString(), u"8"_s);

    // Pressed twice, re-sent, reloaded: the same result and no second row.
    QCOMPARE(pupil(u"finish"_s, {{u"token"_s, token}}).body, finished.body);
    QCOMPARE(parsed(pupil(u"attempt"_s, {{u"token"_s, token}})).value(u"result"_s).toObject(),
             result);
    QCOMPARE(gradeRows(), before + 1);
    const HttpAnswer grades =
        rawExchange(m_port, rawRequest("GET", u"/getGrades.php"_s, {}, m_login));
    QVERIFY(grades.body.contains(
        u"{\"user\":\"Иванов Иван\",\"class\":\"5А\",\"testName\":\"т\",\"grade\":\"%1\"}"_s
            .arg(grade)
            .toUtf8()));
    const HttpAnswer late =
        pupil(u"answers"_s, {{u"token"_s, token}, {u"answers"_s, QJsonObject{}}});
    QCOMPARE(late.status, 409);
    QCOMPARE(start(code, u"Иванов Иван"_s, u"5А"_s).value(u"error"_s).toString(),
             u"Вы уже прошли этот тест"_s);

    // The key of a free answer is shown nowhere, and no answer names a key's field.
    for (const QByteArray& body : std::as_const(m_seen)) {
        QVERIFY2(!body.contains("Парижъ-ключ") && !body.contains("correctAnswer") &&
                     !body.contains("comparableTo"),
                 body.constData());
    }
}

void ServerSittingsTest::resumesByNameAndClassFromAnotherBrowser() {
    if (m_db.isEmpty())
        return;
    const QString code = openSitting({u"--class"_s, u"5А"_s});
    const QJsonObject first = start(code, u"Петрова Мария"_s, u"5А"_s);
    const QString id = QString::number(
        first.value(u"questions"_s).toArray().at(0).toObject().value(u"id"_s).toInteger());
    QCOMPARE(pupil(u"answers"_s, {{u"token"_s, first.value(u"token"_s)},
                                  {u"answers"_s, QJsonObject{{id, samples().at(0).right}}}})
                 .status,
             200);
    restart();
    const QJsonObject again = start(code, u"Петрова Мария"_s, u"5А"_s);
    QCOMPARE(again.value(u"token"_s), first.value(u"token"_s));
    QCOMPARE(again.value(u"questions"_s), first.value(u"questions"_s)); // the same order
    QCOMPARE(again.value(u"answers"_s).toObject().value(id).toObject().value(u"typed"_s).toString(),
             u"  парижъ-КЛЮЧ "_s);
    // Another pupil gets an attempt of their own, and a token not theirs reads nothing.
    const QJsonObject other = start(code, u"Сидоров Пётр"_s, u"5А"_s);
    QVERIFY(other.value(u"token"_s) != first.value(u"token"_s));
    QVERIFY(other.value(u"answers"_s).toObject().isEmpty());
    QCOMPARE(pupil(u"attempt"_s, {{u"token"_s, u"0123456789abcdef0123456789abcdef"_s}}).status,
             404);
    QCOMPARE(pupil(u"attempt"_s, {{u"token"_s, u""_s}}).status, 404);
}

void ServerSittingsTest::refusalsChangeNothing_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body"); // "{code}", "{token}" and "{id}" are put in
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    const QString notFound = u"Тест не найден или уже закрыт"_s;
    QTest::newRow("wrong code") << u"start"_s << R"({"code":"000000","name":"Ян","class":"5А"})"_ba
                                << 404 << notFound;
    QTest::newRow("closed code") << u"start"_s
                                 << R"({"code":"{closed}","name":"Ян","class":"5А"})"_ba << 404
                                 << notFound;
    QTest::newRow("unknown class")
        << u"start"_s << R"({"code":"{code}","name":"Ян","class":"9В"})"_ba << 400
        << u"Выберите свой класс из списка"_s;
    QTest::newRow("empty name") << u"start"_s << R"({"code":"{code}","name":"   ","class":"5А"})"_ba
                                << 400 << u"Введите фамилию и имя: от 1 до 100 знаков"_s;
    QTest::newRow("name of 101") << u"start"_s
                                 << R"({"code":"{code}","name":")" + QByteArray(101, 'a') +
                                        R"(","class":"5А"})"_ba
                                 << 400 << u"Введите фамилию и имя: от 1 до 100 знаков"_s;
    QTest::newRow("question of no test")
        << u"answers"_s << R"({"token":"{token}","answers":{"999999":{"typed":"x"}}})"_ba << 400
        << u"Такого вопроса нет в этом тесте"_s;
    QTest::newRow("option not offered")
        << u"answers"_s << R"({"token":"{token}","answers":{"{ch}":{"chosen":["7"]}}})"_ba << 400
        << u"Ответ не подходит к вопросу"_s;
    QTest::newRow("one bad in a batch")
        << u"answers"_s
        << R"({"token":"{token}","answers":{"{wr}":{"typed":"new"},"{ch}":{"typed":"x"}}})"_ba
        << 400 << u"Ответ не подходит к вопросу"_s;
    QTest::newRow("not JSON") << u"answers"_s << "token=1"_ba << 400 << u"Запрос не в JSON"_s;
    QTest::newRow("oversized") << u"answers"_s
                               << R"({"token":"{token}","answers":{"{wr}":{"typed":")" +
                                      QByteArray(70 * 1024, 'x') + R"("}}})"_ba
                               << 413 << u"Слишком большой запрос"_s;
}

void ServerSittingsTest::refusalsChangeNothing() {
    if (m_db.isEmpty())
        return;
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, message);
    const QString closed = openSitting();
    QCOMPARE(cli({u"--close-test"_s, u"t"_s}).exitCode, 0);
    const QString code = openSitting({u"--class"_s, u"5А"_s});
    const QJsonObject attempt = start(code, u"Ким Ли"_s, u"5А"_s);
    const QJsonArray questions = attempt.value(u"questions"_s).toArray();
    const auto idAt = [&](int i) {
        return QByteArray::number(questions.at(i).toObject().value(u"id"_s).toInteger());
    };
    QCOMPARE(
        pupil(u"answers"_s, {{u"token"_s, attempt.value(u"token"_s)},
                             {u"answers"_s, QJsonObject{{QString::fromLatin1(idAt(0)),
                                                         QJsonObject{{u"typed"_s, u"old"_s}}}}}})
            .status,
        200);
    body.replace("{code}", code.toLatin1())
        .replace("{closed}", closed.toLatin1())
        .replace("{token}", attempt.value(u"token"_s).toString().toLatin1())
        .replace("{wr}", idAt(0))
        .replace("{ch}", idAt(1));

    const HttpAnswer refused = pupilRaw(path, body);
    QCOMPARE(refused.status, status);
    QCOMPARE(parsed(refused).value(u"error"_s).toString(), message);
    const QJsonObject after =
        parsed(pupil(u"attempt"_s, {{u"token"_s, attempt.value(u"token"_s)}}));
    QCOMPARE(after.value(u"answers"_s).toObject(),
             QJsonObject({{QString::fromLatin1(idAt(0)), QJsonObject{{u"typed"_s, u"old"_s}}}}));
    QCOMPARE(gradeRows(), 0);
    QCOMPARE(parsed(teacherPost(u"/zachet/v1/sittings/progress"_s, {{u"code"_s, code}}))
                 .value(u"begun"_s)
                 .toInt(),
             1);
}

void ServerSittingsTest::serverFinishesWhenTimeRunsOut() {
    if (m_db.isEmpty())
        return;
    qputenv("ZACHET_TEST_MINUTE_MS", "1500");
    restart();
    const QString code = openSitting({u"--minutes"_s, u"1"_s});
    const QJsonObject attempt = start(code, u"Орлов Олег"_s, u"6А"_s);
    QVERIFY(attempt.value(u"secondsLeft"_s).toInt() >= 1);
    const QString id = QString::number(
        attempt.value(u"questions"_s).toArray().at(0).toObject().value(u"id"_s).toInteger());
    QCOMPARE(pupil(u"answers"_s, {{u"token"_s, attempt.value(u"token"_s)},
                                  {u"answers"_s, QJsonObject{{id, samples().at(0).right}}}})
                 .status,
             200);
    // Nobody asks: the server finishes it by itself with what it holds.
    QTRY_COMPARE_WITH_TIMEOUT(gradeRows(), 1, 15000);
    const QJsonObject after =
        parsed(pupil(u"attempt"_s, {{u"token"_s, attempt.value(u"token"_s)}}));
    QCOMPARE(after.value(u"finished"_s).toBool(), true);
    QCOMPARE(after.value(u"result"_s).toObject().value(u"score"_s).toString(), u"2"_s);
    QCOMPARE(pupil(u"answers"_s, {{u"token"_s, attempt.value(u"token"_s)},
                                  {u"answers"_s, QJsonObject{{id, samples().at(0).wrong}}}})
                 .status,
             409);
    QCOMPARE(pupil(u"finish"_s, {{u"token"_s, attempt.value(u"token"_s)}}).status, 200);
    QCOMPARE(gradeRows(), 1);
}

void ServerSittingsTest::changesSentTogetherAreEachAnsweredForItself() {
    if (m_db.isEmpty())
        return;
    const QString code = openSitting();
    // Begun at once, one pupil twice among them: an attempt each, and the same one twice.
    const QStringList names = {u"Агеев Антон"_s, u"Белова Белла"_s, u"Волков Вадим"_s,
                               u"Агеев Антон"_s};
    QList<std::pair<quint16, QByteArray>> starts;
    for (const QString& name : names) {
        starts.append(pupilRequest(u"start"_s,
                                   {{u"code"_s, code}, {u"name"_s, name}, {u"class"_s, u"5А"_s}}));
    }
    QList<QJsonObject> attempts;
    for (const HttpAnswer& started : rawExchangeAll(starts)) {
        QCOMPARE(started.status, 200);
        attempts.append(parsed(started));
    }
    QStringList tokens;
    for (qsizetype i = 0; i < names.size(); ++i) {
        QCOMPARE(attempts.at(i).value(u"pupil"_s).toString(), names.at(i));
        tokens.append(attempts.at(i).value(u"token"_s).toString());
    }
    QCOMPARE(tokens.at(3), tokens.at(0));
    QCOMPARE(QSet<QString>(tokens.cbegin(), tokens.cend()).size(), 3);
    const QString first = QString::number(
        attempts.at(0).value(u"questions"_s).toArray().at(0).toObject().value(u"id"_s).toInteger());
    QCOMPARE(pupil(u"finish"_s, {{u"token"_s, tokens.at(2)}}).status, 200);

    // Saved at once: a refusal among them refuses only its own request.
    const auto save = [&](const QString& token, const QString& id, const QJsonObject& given) {
        return pupilRequest(u"answers"_s,
                            {{u"token"_s, token}, {u"answers"_s, QJsonObject{{id, given}}}});
    };
    const Sample sample = samples().at(0);
    const QList<HttpAnswer> saved = rawExchangeAll({
        save(tokens.at(0), first, sample.right),
        save(tokens.at(1), first, sample.wrong),
        save(tokens.at(2), first, sample.right),
        save(tokens.at(1), u"999999"_s, sample.right),
    });
    QCOMPARE(saved.at(0).status, 200);
    QCOMPARE(parsed(saved.at(0)).value(u"saved"_s).toArray(), QJsonArray({first}));
    QCOMPARE(saved.at(1).status, 200);
    QCOMPARE(saved.at(2).status, 409);
    QCOMPARE(saved.at(3).status, 400);

    // Finished at once, each is scored with its own answers.
    const QList<HttpAnswer> finished =
        rawExchangeAll({pupilRequest(u"finish"_s, {{u"token"_s, tokens.at(0)}}),
                        pupilRequest(u"finish"_s, {{u"token"_s, tokens.at(1)}})});
    for (qsizetype i = 0; i < finished.size(); ++i) {
        QCOMPARE(finished.at(i).status, 200);
        const QJsonObject result = parsed(finished.at(i)).value(u"result"_s).toObject();
        QCOMPARE(result.value(u"score"_s).toString(), i == 0 ? u"2"_s : u"0"_s);
    }
    QCOMPARE(gradeRows(), 3);
}

void ServerSittingsTest::aClientGoneBeforeItsAnswerLeavesTheServerServing() {
    if (m_db.isEmpty())
        return;
    const QString code = openSitting();
    const QJsonObject attempt = start(code, u"Гусев Глеб"_s, u"5А"_s);
    const QString id = QString::number(
        attempt.value(u"questions"_s).toArray().at(0).toObject().value(u"id"_s).toInteger());
    // Each request sent whole, then its connection closed with no answer read.
    std::vector<std::unique_ptr<QTcpSocket>> gone;
    for (const Sample& sample : samples()) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, m_port);
        QVERIFY(socket->waitForConnected());
        socket->write(pupilRequest(u"answers"_s, {{u"token"_s, attempt.value(u"token"_s)},
                                                  {u"answers"_s, QJsonObject{{id, sample.wrong}}}})
                          .second);
        QVERIFY(socket->waitForBytesWritten());
        gone.push_back(std::move(socket));
    }
    for (const std::unique_ptr<QTcpSocket>& socket : gone)
        socket->close();

    QCOMPARE(pupil(u"answers"_s, {{u"token"_s, attempt.value(u"token"_s)},
                                  {u"answers"_s, QJsonObject{{id, samples().at(0).right}}}})
                 .status,
             200);
    QCOMPARE(pupil(u"attempt"_s, {{u"token"_s, attempt.value(u"token"_s)}}).status, 200);
    QCOMPARE(m_server->state(), QProcess::Running);
}

void ServerSittingsTest::codeGuessingIsHeldBack() {
    if (m_db.isEmpty())
        return;
    const QString code = openSitting();
    int refusedAt = -1;
    for (int guess = 0; guess < 40 && refusedAt < 0; ++guess) {
        const HttpAnswer answer =
            pupil(u"sitting"_s, {{u"code"_s, u"%1"_s.arg(guess, 6, 10, QChar(u'0'))}});
        if (answer.status == 429) {
            refusedAt = guess;
            QVERIFY(answerHeader(answer, "Retry-After").toInt() > 0);
        } else {
            QCOMPARE(answer.status, guess == code.toInt() ? 200 : 404);
        }
    }
    QVERIFY2(refusedAt >= 20 && refusedAt <= 21, qPrintable(QString::number(refusedAt)));
    // Held back, even the right code waits.
    QCOMPARE(
        pupil(u"start"_s, {{u"code"_s, code}, {u"name"_s, u"Ян"_s}, {u"class"_s, u"5А"_s}}).status,
        429);
}

void ServerSittingsTest::codeGuessesCountPerClientBehindATrustedProxy_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("apart"); // the two pupils behind the proxy are counted apart
    QTest::newRow("peer trusted") << QStringList{u"--trusted-proxy"_s, u"127.0.0.1"_s} << true;
    QTest::newRow("peer not trusted") << QStringList{u"--trusted-proxy"_s, u"127.0.0.2"_s} << false;
    QTest::newRow("no proxy trusted") << QStringList() << false;
}

// Two pupils at one proxy, the first guessing; the proxy appends the address it saw to whatever
// the pupil's own header said.
void ServerSittingsTest::codeGuessesCountPerClientBehindATrustedProxy() {
    QFETCH(QStringList, options);
    QFETCH(bool, apart);
    if (m_db.isEmpty())
        return;
    restart(options);
    const auto guess = [this](const QByteArray& forwardedFor) {
        QByteArray request =
            rawRequest("POST", u"/zachet/v1/pupil/sitting"_s, R"({"code":"000000"})"_ba);
        request.replace("\r\n\r\n",
                        QByteArray("\r\nX-Forwarded-For: " + forwardedFor + "\r\n\r\n"));
        return rawExchange(m_port, request).status;
    };
    const QByteArray second = "192.0.2.2";
    int refusedAt = -1;
    for (int tries = 0; tries < 30 && refusedAt < 0; ++tries) {
        if (guess(second + ", 192.0.2.1") == 429)
            refusedAt = tries;
    }
    QVERIFY2(refusedAt >= 20 && refusedAt <= 21, qPrintable(QString::number(refusedAt)));
    // The second pupil's name in the first one's header counted nothing for the second.
    QCOMPARE(guess(second), apart ? 404 : 429);
    QCOMPARE(guess("192.0.2.1"), 429);
}

void ServerSittingsTest::pageAndAnswersCarryTheirHeaders() {
    if (m_db.isEmpty())
        return;
    for (const QString& path : {u"/"_s, u"/pupil.js"_s, u"/pupil.css"_s}) {
        const HttpAnswer page = rawExchange(m_port, rawRequest("GET", path));
        QCOMPARE(page.status, 200);
        const QByteArray policy = answerHeader(page, "Content-Security-Policy");
        QVERIFY2(policy.contains("script-src 'self'") &&
                     policy.contains("frame-ancestors 'none'") &&
                     policy.contains("default-src 'none'") && !policy.contains("unsafe"),
                 policy.constData());
        QCOMPARE(answerHeader(page, "X-Content-Type-Options"), "nosniff"_ba);
    }
    const QByteArray html = rawExchange(m_port, rawRequest("GET", u"/"_s)).body;
    QVERIFY(html.contains("<html lang=\"ru\">"));
    // Nothing from another host, and no script inline.
    QVERIFY(!html.contains("http://") && !html.contains("https://") && !html.contains("//"));
    QCOMPARE(html.count("<script"), 1);
    QVERIFY(html.contains("<script src=\"/pupil.js\" defer></script>"));
    const HttpAnswer refused =
        rawExchange(m_port, rawRequest("POST", u"/zachet/v1/pupil/start"_s, "{}"));
    QCOMPARE(answerHeader(refused, "X-Content-Type-Options"), "nosniff"_ba);
    QCOMPARE(rawExchange(m_port, rawRequest("GET", u"/zachet/v1/pupil/start"_s)).status, 405);
}

void ServerSittingsTest::teachersEndpointsNeedALogin() {
    if (m_db.isEmpty())
        return;
    QCOMPARE(rawExchange(m_port, rawRequest("GET", u"/zachet/v1/capabilities"_s)).status, 401);
    QCOMPARE(rawExchange(m_port, rawRequest("POST", u"/zachet/v1/sittings/open"_s,
                                            encodeForm({{u"tableName"_s, u"t"_s}})))
                 .status,
             401);
    const HttpAnswer offered =
        rawExchange(m_port, rawRequest("GET", u"/zachet/v1/capabilities"_s, {}, m_login));
    QCOMPARE(offered.status, 200);
    QCOMPARE(parsed(offered).value(u"sittings"_s).toBool(), true);

    const HttpAnswer opened = teacherPost(u"/zachet/v1/sittings/open"_s, {{u"tableName"_s, u"t"_s},
                                                                          {u"minutes"_s, u"20"_s},
                                                                          {u"class"_s, u"7А"_s},
                                                                          {u"class"_s, u"7Б"_s}});
    QCOMPARE(opened.status, 200);
    const QJsonObject sitting = QJsonDocument::fromJson(opened.body).array().at(0).toObject();
    const QString code = sitting.value(u"code"_s).toString();
    QCOMPARE(sitting.value(u"classes"_s).toArray(), QJsonArray({u"7А"_s, u"7Б"_s}));
    QCOMPARE(teacherPost(u"/zachet/v1/sittings/open"_s, {{u"tableName"_s, u"нет"_s}}).status, 404);
    QCOMPARE(teacherPost(u"/zachet/v1/sittings/open"_s,
                         {{u"tableName"_s, u"t"_s}, {u"minutes"_s, u"много"_s}})
                 .status,
             400);

    const QJsonObject attempt = start(code, u"Лебедева Вера"_s, u"7Б"_s);
    QCOMPARE(pupil(u"finish"_s, {{u"token"_s, attempt.value(u"token"_s)}}).status, 200);
    const QJsonObject progress =
        parsed(teacherPost(u"/zachet/v1/sittings/progress"_s, {{u"code"_s, code}}));
    QCOMPARE(progress.value(u"finished"_s).toInt(), 1);
    const HttpAnswer attempts = teacherPost(u"/zachet/v1/sittings/attempts"_s, {{u"code"_s, code}});
    QCOMPARE(attempts.status, 200);
    const QJsonObject row = QJsonDocument::fromJson(attempts.body).array().at(0).toObject();
    QCOMPARE(row.value(u"user"_s).toString(), u"Лебедева Вера"_s);
    QCOMPARE(row.value(u"grade"_s).toString(), u"2"_s);
    QVERIFY(!attempts.body.contains("token"));

    // Ended early, the attempt still going is finished with what it holds, into one grade row.
    QVERIFY(!start(code, u"Орлов Пётр"_s, u"7А"_s).value(u"token"_s).toString().isEmpty());
    const int rowsBefore = gradeRows();
    QCOMPARE(teacherPost(u"/zachet/v1/sittings/close"_s, {{u"code"_s, code}, {u"finish"_s, u"1"_s}})
                 .status,
             200);
    const QJsonArray ended =
        QJsonDocument::fromJson(
            teacherPost(u"/zachet/v1/sittings/attempts"_s, {{u"code"_s, code}}).body)
            .array();
    QCOMPARE(ended.size(), 2);
    QVERIFY(!ended.at(1).toObject().value(u"finishedAt"_s).toString().isEmpty());
    QCOMPARE(ended.at(1).toObject().value(u"grade"_s).toString(), u"2"_s);
    QCOMPARE(gradeRows(), rowsBefore + 1);
    QCOMPARE(teacherPost(u"/zachet/v1/sittings/close"_s, {{u"code"_s, code}}).status, 404);
    const HttpAnswer listed =
        rawExchange(m_port, rawRequest("GET", u"/zachet/v1/sittings"_s, {}, m_login));
    QCOMPARE(
        QJsonDocument::fromJson(listed.body).array().at(0).toObject().value(u"open"_s).toBool(),
        false);
}

// What each pupil answered, read by a teacher for the figures of each question: of one sitting,
// or of every sitting of the test, named by the questions' texts.
void ServerSittingsTest::attemptsCarryTheirAnswers() {
    if (m_db.isEmpty())
        return;
    const QList<Sample> all = samples();
    const QString first = openSitting();
    const QString second = openSitting({u"--class"_s, u"5Б"_s});
    QVERIFY(!first.isEmpty() && !second.isEmpty());
    const auto answerAll = [&](const QString& code, const QString& name, QList<bool> right,
                               bool finish) {
        const QJsonObject attempt = start(code, name, u"5Б"_s);
        const QJsonArray questions = attempt.value(u"questions"_s).toArray();
        QJsonObject answers;
        for (qsizetype i = 0; i < right.size(); ++i)
            answers.insert(QString::number(questions.at(i).toObject().value(u"id"_s).toInteger()),
                           right.at(i) ? all.at(i).right : all.at(i).wrong);
        const QJsonValue token = attempt.value(u"token"_s);
        QCOMPARE(pupil(u"answers"_s, {{u"token"_s, token}, {u"answers"_s, answers}}).status, 200);
        if (finish)
            QCOMPARE(pupil(u"finish"_s, {{u"token"_s, token}}).status, 200);
    };
    answerAll(first, u"Аверин Пётр"_s, {true, false, true, true}, true);
    answerAll(first, u"Белова Яна"_s, {false, true}, false);
    answerAll(second, u"Ёжикова Ольга"_s, {}, true);
    if (QTest::currentTestFailed())
        return;

    const auto attempts = [&](const FormFields& fields) {
        const HttpAnswer read = teacherPost(u"/zachet/v1/sittings/attempts"_s, fields);
        if (read.status != 200)
            qWarning("attempts: %d %s", read.status, read.body.constData());
        return QJsonDocument::fromJson(read.body).array();
    };
    const QJsonArray ofTest = attempts({{u"tableName"_s, u"t"_s}, {u"answers"_s, u"1"_s}});
    QCOMPARE(ofTest.size(), 3);
    const QJsonObject averin = ofTest.at(0).toObject();
    QCOMPARE(averin.value(u"user"_s).toString(), u"Аверин Пётр"_s);
    QCOMPARE(averin.value(u"score"_s).toString(), u"6"_s);
    const QJsonArray given = averin.value(u"answers"_s).toArray();
    QCOMPARE(given.size(), 4);
    for (qsizetype i = 0; i < given.size(); ++i) {
        const QJsonObject one = given.at(i).toObject();
        QCOMPARE(one.value(u"question"_s).toString(),
                 all.at(i).fields.at(0).second); // the question's text, as the seven give it
        QCOMPARE(one.value(u"given"_s).toObject(), i == 1 ? all.at(i).wrong : all.at(i).right);
    }
    const QJsonObject belova = ofTest.at(1).toObject();
    QCOMPARE(belova.value(u"finishedAt"_s).toString(), QString());
    QCOMPARE(belova.value(u"answers"_s).toArray().size(), 2);
    QCOMPARE(ofTest.at(2).toObject().value(u"answers"_s).toArray(), QJsonArray());

    const QJsonArray ofSitting = attempts({{u"code"_s, first}, {u"answers"_s, u"1"_s}});
    QCOMPARE(ofSitting, QJsonArray({averin, belova}));
    // Without answers=1 the answer is the list it always was.
    const QJsonArray plain = attempts({{u"code"_s, first}});
    QCOMPARE(plain.size(), 2);
    QVERIFY(!plain.at(0).toObject().contains(u"answers"_s));
    QCOMPARE(attempts({{u"tableName"_s, u"нет"_s}, {u"answers"_s, u"1"_s}}), QJsonArray());
    QCOMPARE(teacherPost(u"/zachet/v1/sittings/attempts"_s,
                         {{u"code"_s, first}, {u"tableName"_s, u"t"_s}})
                 .status,
             400);
    QCOMPARE(rawExchange(m_port, rawRequest("POST", u"/zachet/v1/sittings/attempts"_s,
                                            encodeForm({{u"tableName"_s, u"t"_s}})))
                 .status,
             401);
}

QTEST_GUILESS_MAIN(ServerSittingsTest)
#include "test_server_sittings.moc"
