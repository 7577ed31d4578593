// The client's exchange against zachet-server: every list the client fetches, offering its
// codings and undoing the one that comes, equals the answer to the same request without
// Accept-Encoding, and the head the client sends does bring the list in gzip.
#include "http_answer_reader.h"
#include "http_exchange.h"
#include "records.h"
#include "reference_server.h"
#include "settle.h"
#include "storage.h"

#include <QTcpSocket>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

constexpr int answerTimeoutMs = 15000;

// The answer to raw request bytes over a connection of their own, read by the client's reader
// to the connection's end; a reader still Reading when none came in time.
HttpAnswerReader rawAnswer(quint16 port, const QByteArray& request) {
    QTcpSocket socket;
    HttpAnswerReader reader;
    bool closed = false;
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket,
                     [&] { reader.feed(socket.readAll()); });
    QObject::connect(&socket, &QTcpSocket::disconnected, &socket, [&] { closed = true; });
    socket.connectToHost(u"127.0.0.1"_s, port);
    socket.write(request);
    if (QTest::qWaitFor([&] { return closed; }, answerTimeoutMs) &&
        reader.state() == HttpAnswerReader::State::Reading)
        reader.finishAtClose();
    return reader;
}

QByteArray request(const QByteArray& path, const QByteArray& form, const QByteArray& extraHeader) {
    QByteArray head = (form.isNull() ? "GET " : "POST ") + path +
                      " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extraHeader;
    if (!form.isNull())
        head += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                QByteArray::number(form.size()) + "\r\n";
    return head + "\r\n" + form;
}

} // namespace

class CodedAnswersTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        m_server = std::make_unique<ReferenceServer>(true);
        // Enough rows that a coding spans many of the reader's pieces.
        QList<GradeRow> grades;
        for (int i = 0; i < 5000; ++i)
            grades.append({u"Ученик %1"_s.arg(i), u"%1Б"_s.arg(5 + i % 7),
                           u"Контрольная %1"_s.arg(i % 13), QString::number(2 + i % 4)});
        QCOMPARE(m_server->storage().appendGrades(grades), Storage::Change::Done);
        const std::optional<QList<TestRecord>> tests = m_server->storage().tests();
        QVERIFY(tests && !tests->isEmpty());
        m_tableName = tests->first().tableName;
    }
    void cleanupTestCase() { m_server.reset(); }

    void listsEqualTheirUncodedAnswers_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("form"); // null for a GET

        QTest::newRow("grades") << "/getGrades.php"_ba << QByteArray();
        QTest::newRow("tests") << "/get_top_data.php"_ba << QByteArray();
        QTest::newRow("questions") << "/getFullTestData.php"_ba << QByteArray("tableName=");
    }
    void listsEqualTheirUncodedAnswers() {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, form);
        if (!form.isNull())
            form += m_tableName.toUtf8().toPercentEncoding();

        HttpAnswerReader plain = rawAnswer(m_server->port(), request(path, form, {}));
        QCOMPARE(plain.state(), HttpAnswerReader::State::Done);
        QCOMPARE(plain.status(), 200);
        QVERIFY(!plain.header("Content-Encoding"));
        const QByteArray expected = plain.takeBody().take();
        QVERIFY(expected.startsWith('[') && expected.size() > 2);

        // The client's own header brings gzip, so the fetch below is decoded, not passed through.
        HttpAnswerReader coded = rawAnswer(
            m_server->port(), request(path, form, "Accept-Encoding: gzip, deflate, br, zstd\r\n"));
        QCOMPARE(coded.state(), HttpAnswerReader::State::Done);
        QCOMPARE(coded.header("Content-Encoding").value_or("none"), "gzip"_ba);

        const QUrl url(u"http://%1%2"_s.arg(m_server->address(), QString::fromLatin1(path)));
        auto outcome = settle(form.isNull() ? httpGet(url) : httpPost(url, form), answerTimeoutMs);
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.error));
        QCOMPARE(outcome.value->status, 200);
        QCOMPARE(outcome.value->body.take(), expected);
    }

private:
    std::unique_ptr<ReferenceServer> m_server;
    QString m_tableName;
};

QTEST_GUILESS_MAIN(CodedAnswersTest)
#include "test_coded_answers.moc"
