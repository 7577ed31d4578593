// The server's pure decisions: form bodies, the grades CSV, request heads and listen addresses.
#include "command_line.h"
#include "form.h"
#include "grades_csv.h"
#include "limited_tcp_server.h"

#include <QTest>

using namespace Qt::StringLiterals;

class ServerParsingTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void decodesFormComponents_data();
    void decodesFormComponents();
    void splitsFormBodies_data();
    void splitsFormBodies();
    void parsesGradesCsv_data();
    void parsesGradesCsv();
    void refusesMalformedCsv_data();
    void refusesMalformedCsv();
    void readsDeclaredContentLength_data();
    void readsDeclaredContentLength();
    void parsesListenAddresses_data();
    void parsesListenAddresses();
};

void ServerParsingTest::decodesFormComponents_data() {
    QTest::addColumn<QByteArray>("encoded");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("decoded");

    QTest::newRow("plain") << "abc-._~09"_ba << true << u"abc-._~09"_s;
    QTest::newRow("plus is a space") << "a+b++"_ba << true << u"a b  "_s;
    QTest::newRow("escaped plus stays a plus") << "1%2B1"_ba << true << u"1+1"_s;
    QTest::newRow("cyrillic, either case of hex") << "%D0%9C%d0%b0"_ba << true << u"Ма"_s;
    QTest::newRow("ampersand, equals, percent") << "%26%3D%25"_ba << true << u"&=%"_s;
    QTest::newRow("four-byte sequence") << "%F0%9F%99%82"_ba << true << u"🙂"_s;
    QTest::newRow("leading byte order mark is kept") << "%EF%BB%BFa"_ba << true << u"\uFEFFa"_s;
    QTest::newRow("empty") << ""_ba << true << QString();
    QTest::newRow("percent at the end") << "abc%"_ba << false << QString();
    QTest::newRow("one hex digit") << "%4"_ba << false << QString();
    QTest::newRow("not hex") << "%zz"_ba << false << QString();
    QTest::newRow("invalid byte") << "%FF"_ba << false << QString();
    QTest::newRow("NUL, which PostgreSQL cannot store") << "a%00b"_ba << false << QString();
    QTest::newRow("raw invalid byte") << "\xC3"_ba << false << QString();
    QTest::newRow("truncated sequence") << "%D0"_ba << false << QString();
    QTest::newRow("overlong slash") << "%C0%AF"_ba << false << QString();
    QTest::newRow("surrogate") << "%ED%A0%80"_ba << false << QString();
}

void ServerParsingTest::decodesFormComponents() {
    QFETCH(QByteArray, encoded);
    QFETCH(bool, valid);
    QFETCH(QString, decoded);

    QString error;
    const std::optional<QString> text = decodeFormComponent(encoded, &error);
    QCOMPARE(text.has_value(), valid);
    if (valid)
        QCOMPARE(*text, decoded);
    else
        QVERIFY(!error.isEmpty());
}

void ServerParsingTest::splitsFormBodies_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("pairs"); // name, value, name, value...

    QTest::newRow("empty body") << ""_ba << QStringList{};
    QTest::newRow("fields in order") << "b=2&a=1"_ba << QStringList{u"b"_s, u"2"_s, u"a"_s, u"1"_s};
    QTest::newRow("empty value") << "a=&b"_ba << QStringList{u"a"_s, QString(), u"b"_s, QString()};
    QTest::newRow("empty pairs skipped") << "&a=1&&"_ba << QStringList{u"a"_s, u"1"_s};
    QTest::newRow("equals inside value") << "a=x=y"_ba << QStringList{u"a"_s, u"x=y"_s};
}

void ServerParsingTest::splitsFormBodies() {
    QFETCH(QByteArray, body);
    QFETCH(QStringList, pairs);

    QString error;
    const std::optional<Form> form = parseForm(body, &error);
    QVERIFY2(form, qPrintable(error));
    QStringList got;
    for (const FormField& field : form->fields)
        got << field.name << field.value;
    QCOMPARE(got, pairs);
}

void ServerParsingTest::parsesGradesCsv_data() {
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QStringList>("cells"); // four a row

    const QByteArray header = "user,class,testName,grade";
    QTest::newRow("header only") << header << QStringList{};
    QTest::newRow("LF, final newline") << header + "\nИван,5А,столицы,5\n"_ba
                                       << QStringList{u"Иван"_s, u"5А"_s, u"столицы"_s, u"5"_s};
    QTest::newRow("CRLF, no final newline, BOM")
        << "\xEF\xBB\xBF" + header + "\r\na,b,c,d\r\ne,f,g,h"_ba
        << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s, u"g"_s, u"h"_s};
    QTest::newRow("quoted comma, quote, newline")
        << header + "\n\"Петров, Иван\",\"7\"\"Б\"\"\",\"две\nстроки\",4\n"_ba
        << QStringList{u"Петров, Иван"_s, u"7\"Б\""_s, u"две\nстроки"_s, u"4"_s};
    QTest::newRow("empty fields") << header + "\n,\"\",,\n"_ba
                                  << QStringList{QString(), QString(), QString(), QString()};
}

void ServerParsingTest::parsesGradesCsv() {
    QFETCH(QByteArray, csv);
    QFETCH(QStringList, cells);

    QString error;
    const std::optional<QList<GradeRow>> rows = parseGradesCsv(csv, &error);
    QVERIFY2(rows, qPrintable(error));
    QStringList got;
    for (const GradeRow& row : *rows)
        got << row.user << row.classNumber << row.testName << row.grade;
    QCOMPARE(got, cells);
}

void ServerParsingTest::refusesMalformedCsv_data() {
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QString>("errorStart");

    const QByteArray header = "user,class,testName,grade\n";
    QTest::newRow("empty file") << ""_ba << u"line 1:"_s;
    QTest::newRow("wrong header") << "user,class,test,grade\n"_ba << u"line 1:"_s;
    QTest::newRow("three fields") << header + "a,b,c,d\na,b,c\n"_ba << u"line 3:"_s;
    QTest::newRow("five fields") << header + "a,b,c,d,e\n"_ba << u"line 2:"_s;
    QTest::newRow("blank line") << header + "a,b,c,d\n\na,b,c,d\n"_ba << u"line 3:"_s;
    QTest::newRow("unclosed quote names its start")
        << header + "a,b,c,d\n\"a,b\nc,d\n"_ba << u"line 3:"_s;
    QTest::newRow("text after closing quote") << header + "\"a\"x,b,c,d\n"_ba << u"line 2:"_s;
    QTest::newRow("quote inside field") << header + "a\"b,b,c,d\n"_ba << u"line 2:"_s;
    QTest::newRow("line after a quoted newline")
        << header + "\"a\nb\",b,c,d\nx,y\n"_ba << u"line 4:"_s;
    QTest::newRow("invalid UTF-8") << header + "a,b,c,d\na,\xD0,c,d\n"_ba << u"line 3:"_s;
    QTest::newRow("lone carriage return") << header + "a,b,c,d\ra,b,c,d\n"_ba << u"line 2:"_s;
}

void ServerParsingTest::refusesMalformedCsv() {
    QFETCH(QByteArray, csv);
    QFETCH(QString, errorStart);

    QString error;
    QVERIFY(!parseGradesCsv(csv, &error));
    QVERIFY2(error.startsWith(errorStart), qPrintable(error));
}

void ServerParsingTest::readsDeclaredContentLength_data() {
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<qint64>("length"); // -1: none known

    QTest::newRow("declared") << "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 42\r\n\r\nbody"_ba
                              << qint64(42);
    QTest::newRow("any case, spaces")
        << "POST / HTTP/1.1\r\ncontent-LENGTH:  7 \r\n\r\n"_ba << qint64(7);
    QTest::newRow("head not complete")
        << "POST / HTTP/1.1\r\nContent-Length: 42\r\n"_ba << qint64(-1);
    QTest::newRow("none declared") << "GET / HTTP/1.1\r\nHost: x\r\n\r\n"_ba << qint64(-1);
    QTest::newRow("not a number") << "POST / HTTP/1.1\r\nContent-Length: lots\r\n\r\n"_ba
                                  << qint64(-1);
    QTest::newRow("only in the body")
        << "POST / HTTP/1.1\r\n\r\nContent-Length: 9\r\n\r\n"_ba << qint64(-1);
}

void ServerParsingTest::readsDeclaredContentLength() {
    QFETCH(QByteArray, head);
    QFETCH(qint64, length);

    QCOMPARE(declaredContentLength(head).value_or(-1), length);
}

void ServerParsingTest::parsesListenAddresses_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");

    QTest::newRow("loopback") << u"127.0.0.1:8080"_s << true << u"127.0.0.1"_s << 8080;
    QTest::newRow("port zero") << u"127.0.0.1:0"_s << true << u"127.0.0.1"_s << 0;
    QTest::newRow("all interfaces") << u"0.0.0.0:80"_s << true << u"0.0.0.0"_s << 80;
    QTest::newRow("IPv6 in brackets") << u"[::1]:9000"_s << true << u"::1"_s << 9000;
    QTest::newRow("IPv6 without brackets") << u"::1:9000"_s << false << QString() << 0;
    QTest::newRow("no port") << u"127.0.0.1"_s << false << QString() << 0;
    QTest::newRow("empty port") << u"127.0.0.1:"_s << false << QString() << 0;
    QTest::newRow("port too large") << u"127.0.0.1:65536"_s << false << QString() << 0;
    QTest::newRow("signed port") << u"127.0.0.1:+80"_s << false << QString() << 0;
    QTest::newRow("host name") << u"localhost:80"_s << false << QString() << 0;
    QTest::newRow("no host") << u":80"_s << false << QString() << 0;
}

void ServerParsingTest::parsesListenAddresses() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QString, host);
    QFETCH(int, port);

    const std::optional<ListenAddress> address = parseListenAddress(text);
    QCOMPARE(address.has_value(), valid);
    if (valid) {
        QCOMPARE(address->host, QHostAddress(host));
        QCOMPARE(address->port, port);
    }
}

QTEST_GUILESS_MAIN(ServerParsingTest)
#include "test_server_parsing.moc"
