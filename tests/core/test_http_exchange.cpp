// The client's HTTP exchange below AppLogic: the answer reader fed bytes without a socket (how a
// body is delimited, the size limit), and the exchange against a scripted server on 127.0.0.1
// (what a redirect makes of a POST).
#include "http_answer_reader.h"
#include "http_exchange.h"
#include "scripted_server.h"
#include "settle.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype mib = qsizetype(1024) * 1024;

// Feeds the whole answer, then the connection's end if the answer still reads.
HttpAnswerReader readWhole(const QByteArray& bytes) {
    HttpAnswerReader reader;
    if (reader.feed(bytes) == HttpAnswerReader::State::Reading)
        reader.finishAtClose();
    return reader;
}

} // namespace

class HttpExchangeTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Two lengths that disagree leave the body's end unknown: the answer fails rather than
    // taking either.
    void bodyLength_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArray>("body"); // null: the answer fails
        const QByteArray status = "HTTP/1.1 200 OK\r\n";
        QTest::newRow("one length") << status + "Content-Length: 2\r\n\r\n[]x" << "[]"_ba;
        QTest::newRow("the same length twice")
            << status + "Content-Length: 2\r\ncontent-length: 2\r\n\r\n[]x" << "[]"_ba;
        QTest::newRow("two lengths, the shorter first")
            << status + "Content-Length: 2\r\nContent-Length: 3\r\n\r\n[1]" << QByteArray();
        QTest::newRow("two lengths, the longer first")
            << status + "Content-Length: 3\r\nContent-Length: 2\r\n\r\n[1]" << QByteArray();
        QTest::newRow("a length that is not a number")
            << status + "Content-Length: 2a\r\n\r\n[]" << QByteArray();
        QTest::newRow("chunks over a length")
            << status + "Content-Length: 9\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n[]\r\n0\r\n\r\n"
            << "[]"_ba;
    }
    void bodyLength() {
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, body);
        HttpAnswerReader reader = readWhole(answer);
        if (body.isNull()) {
            QCOMPARE(reader.state(), HttpAnswerReader::State::Failed);
            QCOMPARE(QByteArray::fromStdString(reader.failure()), "bad Content-Length"_ba);
            return;
        }
        QCOMPARE(reader.state(), HttpAnswerReader::State::Done);
        QCOMPARE(reader.takeBody().take(), body);
    }

    // A body whose size nothing announces, fed in 1 MiB pieces: the limit holds for the whole
    // body, and the answer fails at the piece that passes it, not later.
    void sizeLimitWithoutLength_data() {
        QTest::addColumn<bool>("chunked"); // else delimited by the connection's end
        QTest::addColumn<int>("pieces");
        QTest::addColumn<bool>("fails");
        const int limit = int(maxAnswerBodyBytes / mib);
        for (const bool chunked : {false, true}) {
            const char* framing = chunked ? "chunks, " : "to the close, ";
            QTest::addRow("%sat the limit", framing) << chunked << limit << false;
            QTest::addRow("%sa piece past it", framing) << chunked << limit + 1 << true;
        }
    }
    void sizeLimitWithoutLength() {
        QFETCH(bool, chunked);
        QFETCH(int, pieces);
        QFETCH(bool, fails);
        const QByteArray piece(mib, 'x');
        const QByteArray chunkSize = QByteArray::number(mib, 16) + "\r\n";
        HttpAnswerReader reader;
        reader.feed(chunked ? "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"_ba
                            : "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"_ba);
        int fed = 0;
        while (fed < pieces && reader.state() == HttpAnswerReader::State::Reading) {
            reader.feed(chunked ? chunkSize + piece + "\r\n" : piece);
            ++fed;
        }
        if (reader.state() == HttpAnswerReader::State::Reading) {
            if (chunked)
                reader.feed("0\r\n\r\n");
            else
                reader.finishAtClose();
        }
        if (fails) {
            QCOMPARE(reader.state(), HttpAnswerReader::State::Failed);
            QCOMPARE(QByteArray::fromStdString(reader.failure()),
                     "the answer is larger than 256 MiB"_ba);
            QCOMPARE(fed, pieces);
            return;
        }
        QCOMPARE(reader.state(), HttpAnswerReader::State::Done);
        QCOMPARE(reader.takeBody().size(), qsizetype(pieces) * mib);
    }

    // A redirected POST: 307 and 308 send the same request to the new place, body and all; the
    // others turn it into a GET without a body, and so without its Content-Type.
    void redirectOfAPost_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("repeated");
        for (const int status : {301, 302, 303})
            QTest::addRow("%d", status) << status << false;
        for (const int status : {307, 308})
            QTest::addRow("%d", status) << status << true;
    }
    void redirectOfAPost() {
        QFETCH(int, status);
        QFETCH(bool, repeated);
        ScriptedServer server;
        server.answer("/postTest.php", "HTTP/1.1 " + QByteArray::number(status) +
                                           " Moved\r\nLocation: /moved/postTest.php\r\n"
                                           "Content-Length: 0\r\nConnection: close\r\n\r\n");
        server.answer("/moved/postTest.php", ScriptedServer::response(200, "text/plain", "ok"));
        const QByteArray form = "testName=%D0%94%D1%80%D0%BE%D0%B1%D0%B8&tableName=t";
        const auto outcome =
            settle(httpPost(QUrl(u"http://%1/postTest.php"_s.arg(server.address())), form));
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.error));
        QCOMPARE(outcome.value->status, 200);

        QCOMPARE(server.requests().size(), 2);
        const ScriptedServer::Request& first = server.requests().at(0);
        const ScriptedServer::Request& second = server.requests().at(1);
        QCOMPARE(second.path, "/moved/postTest.php"_ba);
        if (repeated) {
            QCOMPARE(second.method, "POST"_ba);
            QCOMPARE(second.body, form);
            // The same head but for the target: its Content-Type and Content-Length come along.
            QCOMPARE(second.head, QByteArray(first.head).replace("POST /postTest.php ",
                                                                 "POST /moved/postTest.php "));
            return;
        }
        QCOMPARE(second.method, "GET"_ba);
        QVERIFY(second.body.isEmpty());
        const QByteArray head = second.head.toLower();
        QVERIFY2(!head.contains("content-type") && !head.contains("content-length"),
                 second.head.constData());
    }
};

QTEST_GUILESS_MAIN(HttpExchangeTest)
#include "test_http_exchange.moc"
