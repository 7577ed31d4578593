// The server's pure decisions: form bodies, the grades CSV, request heads, listen addresses, Basic
// credentials, account names, the throttle of failed logins, the codings a request accepts, the
// client behind a proxy and a directory user's DN.
#include "answer_coding.h"
#include "basic_credentials.h"
#include "client_address.h"
#include "command_line.h"
#include "directory_login.h"
#include "form.h"
#include "grades_csv.h"
#include "limited_tcp_server.h"
#include "login_throttle.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Each check is a pair of slots: Qt Test finds the rows by the slot's name with "_data" added, so
// both must be renamed together. The class keeps no fields, and a row depends on no other row.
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
    void readsBasicCredentials_data();
    void readsBasicCredentials();
    void checksAccountNames_data();
    void checksAccountNames();
    void throttlesFailedLogins_data();
    void throttlesFailedLogins();
    void readsAcceptedCodings_data();
    void readsAcceptedCodings();
    void findsTheClientBehindATrustedProxy_data();
    void findsTheClientBehindATrustedProxy();
    void makesADirectoryUsersDn_data();
    void makesADirectoryUsersDn();
};

// Rows with valid set to false leave the decoded column empty; the check does not read it for
// them.
void ServerParsingTest::decodesFormComponents_data() {
    QTest::addColumn<QByteArray>("encoded");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("decoded");

    QTest::newRow("plain") << "abc-._~09"_ba << true << u"abc-._~09"_s;
    QTest::newRow("plus is a space") << "a+b++"_ba << true << u"a b  "_s;
    // A raw plus has to become a space before the escapes are decoded. In the other order "%2B"
    // would turn into "+" and then into a space, giving "1 1".
    QTest::newRow("escaped plus stays a plus") << "1%2B1"_ba << true << u"1+1"_s;
    // The escapes give bytes, not characters: D0 9C and D0 B0 are two letters only once the bytes
    // are read together as UTF-8.
    QTest::newRow("cyrillic, either case of hex") << "%D0%9C%d0%b0"_ba << true << u"Ма"_s;
    QTest::newRow("ampersand, equals, percent") << "%26%3D%25"_ba << true << u"&=%"_s;
    QTest::newRow("four-byte sequence") << "%F0%9F%99%82"_ba << true << u"🙂"_s;
    // U+FEFF is data in a form value, so it must survive decoding. The grades CSV below treats the
    // same three bytes at its start as a mark and drops them.
    QTest::newRow("leading byte order mark is kept") << "%EF%BB%BFa"_ba << true << u"\uFEFFa"_s;
    QTest::newRow("empty") << ""_ba << true << QString();
    QTest::newRow("percent at the end") << "abc%"_ba << false << QString();
    QTest::newRow("one hex digit") << "%4"_ba << false << QString();
    QTest::newRow("not hex") << "%zz"_ba << false << QString();
    QTest::newRow("invalid byte") << "%FF"_ba << false << QString();
    QTest::newRow("NUL, which PostgreSQL cannot store") << "a%00b"_ba << false << QString();
    // Bytes sent without an escape are held to the same rule: C3 opens a two-byte sequence and
    // nothing follows it.
    QTest::newRow("raw invalid byte") << "\xC3"_ba << false << QString();
    QTest::newRow("truncated sequence") << "%D0"_ba << false << QString();
    // C0 AF spells "/" (2F) in two bytes where one is enough, which UTF-8 forbids.
    QTest::newRow("overlong slash") << "%C0%AF"_ba << false << QString();
    // ED A0 80 would be U+D800, half of a surrogate pair, which is no character of its own in
    // UTF-8.
    QTest::newRow("surrogate") << "%ED%A0%80"_ba << false << QString();
}

void ServerParsingTest::decodesFormComponents() {
    QFETCH(QByteArray, encoded);
    QFETCH(bool, valid);
    QFETCH(QString, decoded);

    QString error;
    const std::optional<QString> text = decodeFormComponent(encoded, &error);
    QCOMPARE(text.has_value(), valid);
    // A refusal must also come with a message; its wording is left open.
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
    // A name without "=" is still a field, with an empty value. The comparison takes null and
    // empty strings as equal, so it does not matter which of the two the parser gives.
    QTest::newRow("empty value") << "a=&b"_ba << QStringList{u"a"_s, QString(), u"b"_s, QString()};
    QTest::newRow("empty pairs skipped") << "&a=1&&"_ba << QStringList{u"a"_s, u"1"_s};
    // Only the first "=" parts name from value: "a=x=y" is a and "x=y".
    QTest::newRow("equals inside value") << "a=x=y"_ba << QStringList{u"a"_s, u"x=y"_s};
}

void ServerParsingTest::splitsFormBodies() {
    QFETCH(QByteArray, body);
    QFETCH(QStringList, pairs);

    QString error;
    const std::optional<Form> form = parseForm(body, &error);
    QVERIFY2(form, qPrintable(error));
    // The fields are laid out flat as name, value, name, value, so one comparison checks their
    // number, order and contents.
    QStringList got;
    for (const FormField& field : form->fields)
        got << field.name << field.value;
    QCOMPARE(got, pairs);
}

void ServerParsingTest::parsesGradesCsv_data() {
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QStringList>("cells"); // four a row

    // No newline at the end here, so that each row picks its own line ending, or none.
    const QByteArray header = "user,class,testName,grade";
    // A header with no rows is a valid file and gives an empty list, not an error.
    QTest::newRow("header only") << header << QStringList{};
    QTest::newRow("LF, final newline") << header + "\nИван,5А,столицы,5\n"_ba
                                       << QStringList{u"Иван"_s, u"5А"_s, u"столицы"_s, u"5"_s};
    QTest::newRow("CRLF, no final newline, BOM")
        << "\xEF\xBB\xBF" + header + "\r\na,b,c,d\r\ne,f,g,h"_ba
        << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s, u"g"_s, u"h"_s};
    // Inside quotes a comma and a newline belong to the field, and a doubled quote stands for one:
    // "7""Б""" is read as 7"Б". The header and one record come out, though the text has three
    // lines.
    QTest::newRow("quoted comma, quote, newline")
        << header + "\n\"Петров, Иван\",\"7\"\"Б\"\"\",\"две\nстроки\",4\n"_ba
        << QStringList{u"Петров, Иван"_s, u"7\"Б\""_s, u"две\nстроки"_s, u"4"_s};
    // A field with nothing in it and a quoted empty one read the same. Three commas still make
    // four fields, so the row is accepted.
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
    // Header 1, record 2, blank 3: an empty line is an error and is not skipped.
    QTest::newRow("blank line") << header + "a,b,c,d\n\na,b,c,d\n"_ba << u"line 3:"_s;
    QTest::newRow("unclosed quote names its start")
        << header + "a,b,c,d\n\"a,b\nc,d\n"_ba << u"line 3:"_s;
    QTest::newRow("text after closing quote") << header + "\"a\"x,b,c,d\n"_ba << u"line 2:"_s;
    // A quote may only open a field; after other text, as in a"b, it is refused and not taken as a
    // plain character.
    QTest::newRow("quote inside field") << header + "a\"b,b,c,d\n"_ba << u"line 2:"_s;
    // Lines are counted as in the file, not by record: the header is 1, the first record takes 2
    // and 3 with its quoted newline, so the short record is on 4.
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

    // The length is the one declared, not measured: 42, though only the four bytes of "body"
    // follow.
    QTest::newRow("declared") << "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 42\r\n\r\nbody"_ba
                              << qint64(42);
    QTest::newRow("any case, spaces")
        << "POST / HTTP/1.1\r\ncontent-LENGTH:  7 \r\n\r\n"_ba << qint64(7);
    // The blank line that ends the head has not come yet, so no length is reported although the
    // header is already there.
    QTest::newRow("head not complete")
        << "POST / HTTP/1.1\r\nContent-Length: 42\r\n"_ba << qint64(-1);
    QTest::newRow("none declared") << "GET / HTTP/1.1\r\nHost: x\r\n\r\n"_ba << qint64(-1);
    QTest::newRow("not a number") << "POST / HTTP/1.1\r\nContent-Length: lots\r\n\r\n"_ba
                                  << qint64(-1);
    // The search has to stop at the first blank line; what looks like a header after it is body.
    QTest::newRow("only in the body")
        << "POST / HTTP/1.1\r\n\r\nContent-Length: 9\r\n\r\n"_ba << qint64(-1);
}

void ServerParsingTest::readsDeclaredContentLength() {
    QFETCH(QByteArray, head);
    QFETCH(qint64, length);

    // An absent length becomes -1, which lets one column hold both outcomes.
    QCOMPARE(declaredContentLength(head).value_or(-1), length);
}

void ServerParsingTest::parsesListenAddresses_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");

    QTest::newRow("loopback") << u"127.0.0.1:8080"_s << true << u"127.0.0.1"_s << 8080;
    // Port 0 is accepted on purpose: it asks the system to choose a free port.
    QTest::newRow("port zero") << u"127.0.0.1:0"_s << true << u"127.0.0.1"_s << 0;
    QTest::newRow("all interfaces") << u"0.0.0.0:80"_s << true << u"0.0.0.0"_s << 80;
    QTest::newRow("IPv6 in brackets") << u"[::1]:9000"_s << true << u"::1"_s << 9000;
    // Without brackets nothing tells the port's colon from those of the address: "::1:9000" is
    // itself a valid IPv6 address.
    QTest::newRow("IPv6 without brackets") << u"::1:9000"_s << false << QString() << 0;
    QTest::newRow("no port") << u"127.0.0.1"_s << false << QString() << 0;
    QTest::newRow("empty port") << u"127.0.0.1:"_s << false << QString() << 0;
    // One above 65535, the largest port that 16 bits hold.
    QTest::newRow("port too large") << u"127.0.0.1:65536"_s << false << QString() << 0;
    // Qt's number conversions take a leading plus, so a port has to be checked for digits only.
    QTest::newRow("signed port") << u"127.0.0.1:+80"_s << false << QString() << 0;
    // This one name is accepted and stands for the IPv4 loopback. Other names, as in the next row,
    // are refused and not looked up.
    QTest::newRow("localhost is loopback") << u"localhost:80"_s << true << u"127.0.0.1"_s << 80;
    QTest::newRow("host name") << u"school.example:80"_s << false << QString() << 0;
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
        // Compared as addresses, not as text, so the spelling of an IPv6 host does not matter.
        QCOMPARE(address->host, QHostAddress(host));
        QCOMPARE(address->port, port);
    }
}

void ServerParsingTest::readsBasicCredentials_data() {
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");

    // Encodes the pair as a client would, so the rows can show name and password in plain text.
    // Rows about the scheme or broken base64 write the header themselves.
    const auto basic = [](const QByteArray& pair) -> QByteArray {
        return "Basic " + pair.toBase64();
    };
    QTest::newRow("plain") << basic("anna:secret") << true << u"anna"_s << u"secret"_s;
    QTest::newRow("UTF-8 both") << basic("Мария:пароль") << true << u"Мария"_s << u"пароль"_s;
    // The split is at the first colon, so the password keeps its own: "anna:a:b:" gives "a:b:".
    QTest::newRow("colon in the password") << basic("anna:a:b:") << true << u"anna"_s << u"a:b:"_s;
    // An empty password is still well formed and is passed on to the login check; an empty name,
    // below, is refused at once.
    QTest::newRow("empty password") << basic("anna:") << true << u"anna"_s << QString();
    QTest::newRow("scheme in any case, spaces around")
        << QByteArray("  bAsIc   " + "anna:x"_ba.toBase64() + " ") << true << u"anna"_s << u"x"_s;
    // "й" sent decomposed, as some keyboards and systems do, is the account's composed "й".
    QTest::newRow("decomposed letters composed")
        << basic("\xD0\xB8\xCC\x86:\xD0\xB8\xCC\x86") << true << u"й"_s << u"й"_s;
    QTest::newRow("another scheme")
        << QByteArray("Bearer " + "anna:x"_ba.toBase64()) << false << QString() << QString();
    QTest::newRow("no credentials") << "Basic"_ba << false << QString() << QString();
    QTest::newRow("not base64") << "Basic ***"_ba << false << QString() << QString();
    QTest::newRow("no colon") << basic("anna") << false << QString() << QString();
    QTest::newRow("empty name") << basic(":secret") << false << QString() << QString();
    // C3 needs a continuation byte, but the colon follows, so the name cannot be read as UTF-8.
    QTest::newRow("not UTF-8") << basic("\xC3:x") << false << QString() << QString();
}

void ServerParsingTest::readsBasicCredentials() {
    QFETCH(QByteArray, header);
    QFETCH(bool, valid);
    QFETCH(QString, name);
    QFETCH(QString, password);

    const std::optional<BasicCredentials> credentials = parseBasicAuthorization(header);
    QCOMPARE(credentials.has_value(), valid);
    if (valid) {
        QCOMPARE(credentials->name, name);
        QCOMPARE(credentials->password, password);
    }
}

void ServerParsingTest::checksAccountNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");

    QTest::newRow("latin") << u"anna"_s << true;
    QTest::newRow("cyrillic with a space") << u"Мария Ивановна"_s << true;
    // The letter takes two bytes in UTF-8, so this name is 128 bytes long and still valid: the
    // limit of 64 counts characters, and the next row is one over.
    QTest::newRow("64 characters") << QString(64, u'я') << true;
    QTest::newRow("65 characters") << QString(65, u'я') << false;
    QTest::newRow("empty") << QString() << false;
    // Basic credentials end the name at the first colon, so an account named like this could never
    // log in.
    QTest::newRow("colon") << u"a:b"_s << false;
    QTest::newRow("newline, forging a log line") << u"a\nlogin ok"_s << false;
    // U+202E is invisible and reverses the text shown after it, so a name holding it could read as
    // another one.
    QTest::newRow("right-to-left override") << u"a\u202Eb"_s << false;
    QTest::newRow("space at an end") << u"anna "_s << false;
}

void ServerParsingTest::checksAccountNames() {
    QFETCH(QString, name);
    QFETCH(bool, valid);

    QString error;
    QCOMPARE(validAccountName(name, &error), valid);
    // The message is empty exactly when the name is valid: a refusal explains itself and a success
    // leaves nothing behind.
    QCOMPARE(error.isEmpty(), valid);
}

void ServerParsingTest::throttlesFailedLogins_data() {
    // Each event: "fail NAME ADDRESS AT", or "held NAME ADDRESS AT MS" for what heldFor answers
    // then, or "ok NAME ADDRESS AT" for a right password. Limits: 3 a name at an address, 5 an
    // address, a window of 100 ms, a hold of 50, a name slowed by 10 ms, doubling up to 40.
    QTest::addColumn<QStringList>("events");

    // The third failure comes at 20 and holds the name until 20 + 50 = 70. So 50 ms are left at
    // 20, 1 at 69 and none at 70.
    QTest::newRow("held after the name's third failure, right password included") << QStringList{
        u"fail a x 0"_s,     u"fail a x 10"_s,   u"held a x 11 0"_s, u"fail a x 20"_s,
        u"held a x 20 50"_s, u"held a x 69 1"_s, u"held a x 70 0"_s};
    // At 101 the failure of 0 is older than 100 ms, which leaves two, at 50 and 101. The one at
    // 140 makes three within the window, and the hold starts in full.
    QTest::newRow("failures outside the window do not add up")
        << QStringList{u"fail a x 0"_s,     u"fail a x 50"_s,  u"fail a x 101"_s,
                       u"held a x 101 0"_s, u"fail a x 140"_s, u"held a x 140 50"_s};
    // No name fails twice, but the fifth failure at x, at 4, holds the whole address until 54. A
    // name never tried there waits 49 ms at 5, while address y is free.
    QTest::newRow("an address guessing many names")
        << QStringList{u"fail a x 0"_s,   u"fail b x 1"_s, u"fail c x 2"_s,    u"fail d x 3"_s,
                       u"held e x 4 0"_s, u"fail e x 4"_s, u"held f x 5 49"_s, u"held f y 5 0"_s};
    // After the success name a has only the failures of 3 and 4, below its limit of 3. Address x
    // still counts 0, 1, 3 and 4, so b's failure at 5 is its fifth and holds every name there.
    QTest::newRow("a right password clears the name's failures, not the address's")
        << QStringList{u"fail a x 0"_s, u"fail a x 1"_s,   u"ok a x 2"_s,   u"fail a x 3"_s,
                       u"fail a x 4"_s, u"held a x 4 0"_s, u"fail b x 5"_s, u"held c x 5 50"_s};
    // At x the hold runs from 2 to 52. Elsewhere the name waits until 2 + 10 = 12; the failure at
    // 12 doubles that to 20, until 32, and the one at 32 makes it 40, until 72. The next would be
    // 80 but stays at 40, until 112, so 39 are left at 73.
    QTest::newRow("a name held at one address is only slowed at others") << QStringList{
        u"fail a x 0"_s,     u"fail a x 1"_s,     u"fail a x 2"_s,    u"held a x 3 49"_s,
        u"held a y 3 9"_s,   u"held a y 12 0"_s,  u"fail a y 12"_s,   u"held a y 13 19"_s,
        u"held a z 13 19"_s, u"fail a z 32"_s,    u"fail a z 72"_s,   u"held a w 73 39"_s,
        u"ok a w 120"_s,     u"held a z 121 0"_s, u"held a x 121 0"_s};
    // The success at y ends the slowing of the name elsewhere, but x keeps its hold until 52: 39
    // ms are left at 13. Otherwise the owner's own login would free the guesser early.
    QTest::newRow("a right password elsewhere leaves the hold at the guessing address")
        << QStringList{u"fail a x 0"_s, u"fail a x 1"_s,    u"fail a x 2"_s,
                       u"ok a y 12"_s,  u"held a y 13 0"_s, u"held a x 13 39"_s};
}

// Plays the events in order against one throttle. The time is an argument taken from the event, so
// the case neither waits nor depends on the clock.
void ServerParsingTest::throttlesFailedLogins() {
    QFETCH(QStringList, events);

    LoginThrottle throttle({.perName = 3,
                            .perAddress = 5,
                            .windowMs = 100,
                            .holdMs = 50,
                            .slowFirstMs = 10,
                            .slowMaxMs = 40});
    for (const QString& event : events) {
        // The words are cut at single spaces, so names and addresses in the events must hold none.
        const QStringList parts = event.split(u' ');
        // A success is recorded without a time; the last number of an "ok" event only helps the
        // reader follow the order.
        if (parts[0] == u"fail")
            throttle.recordFailure(parts[1], parts[2], parts[3].toLongLong());
        else if (parts[0] == u"ok")
            throttle.recordSuccess(parts[1], parts[2]);
        else
            QVERIFY2(throttle.heldFor(parts[1], parts[2], parts[3].toLongLong()) ==
                         parts[4].toLongLong(),
                     qPrintable(event + u": "_s +
                                QString::number(
                                    throttle.heldFor(parts[1], parts[2], parts[3].toLongLong()))));
    }
}

void ServerParsingTest::readsAcceptedCodings_data() {
    QTest::addColumn<QByteArray>("acceptEncoding");
    QTest::addColumn<bool>("gzip");

    // With no header the answer goes out uncompressed: gzip is used only when the client names it
    // or accepts any coding.
    QTest::newRow("no header") << QByteArray() << false;
    QTest::newRow("gzip alone") << "gzip"_ba << true;
    QTest::newRow("the client's list") << "gzip, deflate, br, zstd"_ba << true;
    QTest::newRow("gzip last, no spaces") << "br,zstd,gzip"_ba << true;
    QTest::newRow("another coding only") << "deflate, br"_ba << false;
    QTest::newRow("identity") << "identity"_ba << false;
    QTest::newRow("capitals") << "GZIP"_ba << true;
    QTest::newRow("the old name") << "x-gzip"_ba << true;
    // The weights only decide whether gzip is accepted, not which coding is preferred: br weighs
    // more here and the result is still true.
    QTest::newRow("a weight") << "gzip;q=0.5, br;q=1.0"_ba << true;
    QTest::newRow("space around the weight") << "gzip ; q=0.2"_ba << true;
    QTest::newRow("weight zero refuses") << "gzip;q=0"_ba << false;
    // Zero has to be recognised as a number, since it may be written with decimals.
    QTest::newRow("weight 0.000 refuses") << "gzip;q=0.000"_ba << false;
    // A weight that cannot be read counts as a refusal, because an uncompressed answer is one the
    // client can still read.
    QTest::newRow("a malformed weight refuses") << "gzip;q=high"_ba << false;
    QTest::newRow("any coding") << "*"_ba << true;
    // gzip's own entry outweighs "*", whichever comes first; this row and the next have the two
    // orders. Stopping at the first match would get this one wrong.
    QTest::newRow("any coding but gzip") << "*, gzip;q=0"_ba << false;
    QTest::newRow("gzip refused before any") << "gzip;q=0, *"_ba << false;
    QTest::newRow("no coding at all") << "*;q=0"_ba << false;
    // The coding's name must match as a whole; comparing only its beginning would accept this.
    QTest::newRow("a name that only begins with gzip") << "gzipped"_ba << false;
}

void ServerParsingTest::readsAcceptedCodings() {
    QFETCH(QByteArray, acceptEncoding);
    QFETCH(bool, gzip);

    QCOMPARE(acceptsGzip(acceptEncoding), gzip);
}

void ServerParsingTest::findsTheClientBehindATrustedProxy_data() {
    // The headers as lines "Name: value"; the proxy trusted is 127.0.0.1 and ::1.
    QTest::addColumn<QString>("peer");
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<QString>("client");

    // Expected as the client wherever the header gives no usable address: the result then falls
    // back to the peer itself.
    const QString proxy = u"127.0.0.1"_s;
    QTest::newRow("trusted proxy")
        << proxy << QStringList{u"X-Forwarded-For: 192.0.2.7"_s} << u"192.0.2.7"_s;
    // A proxy appends the address it saw, so only the last entry is its own word. Taking the first
    // would let a client choose the address it is throttled under.
    QTest::newRow("what the client wrote before the proxy's entry")
        << proxy << QStringList{u"X-Forwarded-For: 10.9.9.9, 192.0.2.7"_s} << u"192.0.2.7"_s;
    // Repeated headers count as one list in the order received, and their names match in any case.
    QTest::newRow("several lines, the last one's last entry")
        << proxy << QStringList{u"x-forwarded-for: 10.9.9.9"_s, u"X-Forwarded-For: 192.0.2.7 "_s}
        << u"192.0.2.7"_s;
    QTest::newRow("IPv6 client") << proxy << QStringList{u"X-Forwarded-For: 2001:db8::5"_s}
                                 << u"2001:db8::5"_s;
    QTest::newRow("proxy as IPv4 on a dual-stack socket")
        << u"::ffff:127.0.0.1"_s << QStringList{u"X-Forwarded-For: 192.0.2.7"_s} << u"192.0.2.7"_s;
    // Anyone can send the header, so it counts only when the connection itself comes from a
    // trusted address.
    QTest::newRow("untrusted peer's header ignored")
        << u"192.0.2.8"_s << QStringList{u"X-Forwarded-For: 192.0.2.7"_s} << u"192.0.2.8"_s;
    QTest::newRow("X-Real-IP is not read")
        << proxy << QStringList{u"X-Real-IP: 192.0.2.7"_s} << proxy;
    QTest::newRow("no header") << proxy << QStringList() << proxy;
    QTest::newRow("empty last entry")
        << proxy << QStringList{u"X-Forwarded-For: 192.0.2.7,"_s} << proxy;
    QTest::newRow("not an address") << proxy << QStringList{u"X-Forwarded-For: unknown"_s} << proxy;
    // The port is not cut off; an entry that is not purely an address is treated like no entry.
    QTest::newRow("address with a port")
        << proxy << QStringList{u"X-Forwarded-For: 192.0.2.7:5555"_s} << proxy;
}

void ServerParsingTest::findsTheClientBehindATrustedProxy() {
    QFETCH(QString, peer);
    QFETCH(QStringList, headers);
    QFETCH(QString, client);

    RequestHeaders lines;
    // Each line is cut at its first colon, so the colons of an IPv6 address stay in the value.
    for (const QString& header : headers) {
        const qsizetype colon = header.indexOf(u':');
        lines.append(
            {header.first(colon).toLatin1(), header.sliced(colon + 1).trimmed().toLatin1()});
    }
    const QList<QHostAddress> trusted = {QHostAddress(u"127.0.0.1"_s), QHostAddress(u"::1"_s)};
    QCOMPARE(clientAddress(QHostAddress(peer), lines, trusted), client);
}

// The name is one value of the DN, whatever it holds: escaped as RFC 4514 asks, so that it can
// neither add a part nor end the value early.
void ServerParsingTest::makesADirectoryUsersDn_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("dn"); // empty: none is made
    const QString people = u",ou=people,dc=school,dc=test"_s;
    QTest::newRow("plain") << u"petrova"_s << u"uid=petrova"_s + people;
    QTest::newRow("Cyrillic as it is") << u"петрова"_s << u"uid=петрова"_s + people;
    // The comma would start a new part of the DN and is escaped. The star and brackets mean
    // something in a search filter but nothing in a DN, so they stay.
    QTest::newRow("a comma and a filter's brackets")
        << u"o,brien*)("_s << u"uid=o\\,brien*)("_s + people;
    // With its commas escaped the whole text stays inside uid, and the entry is still looked for
    // under ou=people.
    QTest::newRow("another DN") << u"admin,dc=school,dc=test"_s
                                << u"uid=admin\\,dc\\=school\\,dc\\=test"_s + people;
    QTest::newRow("the specials") << u"a+b\"c\\d<e>f;g"_s
                                  << u"uid=a\\+b\\\"c\\\\d\\<e\\>f\\;g"_s + people;
    // A hash is escaped only at the start and a space only at either end; the space between them
    // stays as it is, as the row with both inside also shows.
    QTest::newRow("leading hash, trailing space") << u"# x "_s << u"uid=\\# x\\ "_s + people;
    QTest::newRow("leading space") << u" x"_s << u"uid=\\ x"_s + people;
    QTest::newRow("a hash and spaces inside") << u"a # b"_s << u"uid=a # b"_s + people;
    // A control character becomes a backslash and exactly two hex digits, so in "\0ab" the b after
    // 0a is the name's own letter.
    QTest::newRow("control characters") << u"a\nb\x1b"_s << u"uid=a\\0ab\\1b"_s + people;
}

void ServerParsingTest::makesADirectoryUsersDn() {
    QFETCH(QString, name);
    QFETCH(QString, dn);
    // The name takes the place of "%s" in the pattern; the pattern's own commas and equals signs
    // stay unescaped.
    QCOMPARE(userDn(u"uid=%s,ou=people,dc=school,dc=test"_s, name), dn);
}

QTEST_GUILESS_MAIN(ServerParsingTest)
#include "test_server_parsing.moc"
