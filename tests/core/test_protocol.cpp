// The pure pieces of the wire protocol: form bodies, media types, charsets,
// JSON text, list texts, records, a refusal's reason and the server address.
#include "answer_records.h"
#include "charset.h"
#include "data.h"
#include "errors.h"
#include "form_body.h"
#include "json_answer.h"
#include "media_type.h"
#include "refusal_text.h"
#include "server_address.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;

// Tables of wire text go in and the parsers' and encoders' results are compared with the expected
// values. Qt Test calls the private slots itself. A slot whose name ends in _data fills a table
// first, and the slot of the same name without that ending then runs once per row, fetching the
// columns by name. An expected failure is written into the row itself, as a null text, a -1 or a
// false flag, so null and empty texts are not interchangeable in these tables. The class has no
// fields, so no slot depends on what another one left behind.
class ProtocolTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void formBody_data() {
        QTest::addColumn<FormFields>("fields");
        QTest::addColumn<QByteArray>("body");
        // The fields are a list and not a map: b is given before a and has to be sent first, so
        // sorting by name would fail here.
        QTest::newRow("order kept")
            << FormFields{{u"b"_s, u"2"_s}, {u"a"_s, u"1"_s}} << QByteArray("b=2&a=1");
        QTest::newRow("space is plus") << FormFields{{u"q"_s, u"a b"_s}} << QByteArray("q=a+b");
        QTest::newRow("unreserved")
            << FormFields{{u"q"_s, u"Az09-._~"_s}} << QByteArray("q=Az09-._~");
        // These four characters have a meaning in a form body. Left bare, the & would start a new
        // field and the + would be read back as a space.
        QTest::newRow("separators escaped")
            << FormFields{{u"q"_s, u"a&b=c+d%"_s}} << QByteArray("q=a%26b%3Dc%2Bd%25");
        // Escaping works on UTF-8 bytes, not on characters: Ё is D0 81 and ж is D0 B6, so two
        // letters become four escapes.
        QTest::newRow("cyrillic upper-case hex")
            << FormFields{{u"q"_s, u"Ёж"_s}} << QByteArray("q=%D0%81%D0%B6");
        // An empty value keeps its name and its equals sign; the field is not left out.
        QTest::newRow("empty value")
            << FormFields{{u"a"_s, u""_s}, {u"b"_s, u"x"_s}} << QByteArray("a=&b=x");
        QTest::newRow("name encoded too")
            << FormFields{{u"a b"_s, u", "_s}} << QByteArray("a+b=%2C+");
        QTest::newRow("no fields") << FormFields{} << QByteArray("");
    }
    void formBody() {
        QFETCH(FormFields, fields);
        QFETCH(QByteArray, body);
        QCOMPARE(encodeFormBody(fields), body);
    }

    void mediaType_data() {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<bool>("parses");
        QTest::addColumn<QByteArray>("charset"); // null: no charset parameter, "": an empty one
        QTest::newRow("plain") << QByteArray("application/json") << true << QByteArray();
        QTest::newRow("token") << QByteArray("application/json; charset=utf-8") << true
                               << QByteArray("utf-8");
        QTest::newRow("quoted") << QByteArray("text/plain;charset=\"UTF-8\"") << true
                                << QByteArray("UTF-8");
        // QByteArray("") is empty but not null, which is how this row asks for a parameter that is
        // present with no text in it.
        QTest::newRow("quoted empty")
            << QByteArray("text/plain; charset=\"\"") << true << QByteArray("");
        // The backslash keeps the inner quote from closing the string. A parser that stopped at
        // that quote would take the rest for junk and never reach charset.
        QTest::newRow("quoted pair")
            << QByteArray("a/b; x=\"q\\\"x\"; charset=l1") << true << QByteArray("l1");
        // The backslash is removed from the value as well as skipped: utf\-8 comes out as utf-8.
        QTest::newRow("quoted pair in the value")
            << QByteArray("text/plain; charset=\"utf\\-8\"") << true << QByteArray("utf-8");
        QTest::newRow("name case")
            << QByteArray("a/b; CharSet=ascii") << true << QByteArray("ascii");
        // Spaces and tabs are tolerated around the slash, the semicolon and the equals sign, and
        // do not end up in the value.
        QTest::newRow("white space")
            << QByteArray("  text / html ;\tcharset = latin1  ") << true << QByteArray("latin1");
        // Nothing between two semicolons, or after the last one, counts as no parameter and is not
        // an error.
        QTest::newRow("empty parameter")
            << QByteArray("text/html;; charset=us;") << true << QByteArray("us");
        QTest::newRow("no subtype") << QByteArray("text") << false << QByteArray();
        QTest::newRow("empty subtype") << QByteArray("text/") << false << QByteArray();
        QTest::newRow("empty") << QByteArray("") << false << QByteArray();
        // A bare empty value is refused, while the quoted empty one above is accepted.
        QTest::newRow("no value") << QByteArray("a/b; charset=") << false << QByteArray();
        QTest::newRow("no equals") << QByteArray("a/b; charset") << false << QByteArray();
        QTest::newRow("open quote") << QByteArray("a/b; charset=\"utf-8") << false << QByteArray();
        // After a value only white space and a semicolon may follow, so the stray x makes the
        // whole header fail rather than being dropped.
        QTest::newRow("junk after value")
            << QByteArray("a/b; charset=utf-8 x") << false << QByteArray();
        QTest::newRow("bad type char") << QByteArray("a(b)/c") << false << QByteArray();
    }
    void mediaType() {
        QFETCH(QByteArray, header);
        QFETCH(bool, parses);
        QFETCH(QByteArray, charset);
        const auto parsed = parseMediaType(header);
        // This comparison comes before the early return, so a header that should parse but does
        // not fails its row here instead of passing silently.
        QCOMPARE(parsed.has_value(), parses);
        if (!parsed)
            return;
        // An absent parameter and an empty one differ, and a null QByteArray equals an empty one.
        const std::optional<QByteArray> found = parsed->parameter("charset");
        QCOMPARE(found.has_value(), !charset.isNull());
        if (found)
            QCOMPARE(*found, charset);
    }

    // Names match without regard to case but otherwise exactly, character for character.
    void charsetNames_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("charset"); // -1: not known
        for (const char* name : {"utf-8", "UTF-8", "csUTF8", "CSUTF8"})
            QTest::newRow(name) << QByteArray(name) << int(Charset::Utf8);
        for (const char* name : {"ISO-8859-1", "iso_8859-1", "ISO_8859-1:1987", "iso-ir-100",
                                 "latin1", "L1", "IBM819", "cp819", "csISOLatin1"})
            QTest::newRow(name) << QByteArray(name) << int(Charset::Latin1);
        for (const char* name :
             {"US-ASCII", "us-ascii", "ascii", "ANSI_X3.4-1968", "ANSI_X3.4-1986", "iso-ir-6",
              "ISO_646.irv:1991", "ISO646-US", "us", "IBM367", "cp367", "csASCII"})
            QTest::newRow(name) << QByteArray(name) << int(Charset::Ascii);
        // Near misses stay unknown: utf8 lacks the hyphen, latin-1 has one too many, and the last
        // name ends in a space that is not trimmed.
        for (const char* name :
             {"utf8", "utf_8", "UTF-16", "windows-1251", "koi8-r", "latin-1", "", "utf-8 "})
            QTest::newRow(name) << QByteArray(name) << -1;
    }
    void charsetNames() {
        QFETCH(QByteArray, name);
        QFETCH(int, charset);
        const auto found = charsetForName(name);
        // The optional is folded into an int so that one comparison covers both outcomes: a wrong
        // charset, and a name wrongly known or unknown.
        QCOMPARE(found ? int(*found) : -1, charset);
    }

    // A refusal's body is shown only when a teacher can read it as it is.
    void refusalReason_data() {
        QTest::addColumn<QByteArray>("contentType"); // null: no Content-Type
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("shown");
        const QByteArray plain = "text/plain; charset=utf-8";
        // The newline that ends the body is dropped from what is shown.
        QTest::newRow("the server's line")
            << plain << "Тест другого учителя: petrova\n"_ba << u"Тест другого учителя: petrova"_s;
        // The media type is compared without regard to case. A missing charset means UTF-8 here,
        // unlike in answerText, where it means Latin-1.
        QTest::newRow("no charset is UTF-8") << "Text/Plain"_ba
                                             << "Только просмотр"_ba << u"Только просмотр"_s;
        // Being valid plain text is not enough: this line is well formed but has no Cyrillic in
        // it, and nothing is shown.
        QTest::newRow("English") << plain << "no test with this tableName\n"_ba << QString();
        QTest::newRow("a page") << "text/html; charset=utf-8"_ba
                                << "<p>Доступ закрыт</p>"_ba << QString();
        QTest::newRow("no type") << QByteArray() << "Только просмотр"_ba << QString();
        // A line break inside the text rejects it, though one at the end is merely removed.
        QTest::newRow("two lines") << plain << "Только\nпросмотр"_ba << QString();
        // ESC [2J clears the screen on a terminal, so a body printed as received could wipe what
        // was there before it.
        QTest::newRow("a terminal escape") << plain << "Только \x1b[2Jпросмотр"_ba << QString();
        // U+202E makes the text after it display from right to left, so what is seen would differ
        // from what was sent.
        QTest::newRow("turned by a format mark") << plain << "Тест \u202eдругого"_ba << QString();
        // D2 opens a two-byte UTF-8 sequence, but E5 cannot continue it. The whole body is
        // rejected instead of being shown with replacement characters.
        QTest::newRow("not UTF-8") << plain << "\xd2\xe5\xf1\xf2"_ba << QString();
        QTest::newRow("an unknown charset") << "text/plain; charset=windows-1251"_ba
                                            << "\xd2\xe5\xf1\xf2"_ba << QString();
        // 200 letters of two bytes each, 400 bytes in all. The text is dropped whole, not cut to
        // fit.
        QTest::newRow("too long") << plain << QByteArray("Я").repeated(200) << QString();
    }
    void refusalReason() {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, shown);
        // A null column becomes nullopt, so a missing header reaches the function as missing and
        // not as an empty header.
        QCOMPARE(
            refusalText(contentType.isNull() ? std::nullopt : std::optional(contentType), body),
            shown);
    }

    void answerDecoding_data() {
        QTest::addColumn<QByteArray>("contentType"); // null: no header
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text"); // null: the reading fails
        const QByteArray cyrillic = u"[\"Ёж\"]"_s.toUtf8();
        // E9 is é in Latin-1. As UTF-8 it would need two continuation bytes, and a quote follows,
        // so the rows using these bytes also prove that UTF-8 was not tried.
        const QByteArray latin1 = QByteArray("[\"caf\xE9\"]");
        QTest::newRow("utf-8") << QByteArray("application/json; charset=utf-8") << cyrillic
                               << u"[\"Ёж\"]"_s;
        QTest::newRow("UTF-8 capitals")
            << QByteArray("application/json; charset=UTF-8") << cyrillic << u"[\"Ёж\"]"_s;
        // utf8 is not a known charset name, so the fallback to Latin-1 applies and each byte
        // becomes a character of its own: Ё, bytes D0 81, turns into U+00D0 and U+0081.
        QTest::newRow("utf8 is latin1") << QByteArray("application/json; charset=utf8") << cyrillic
                                        << QString::fromLatin1(cyrillic);
        QTest::newRow("no charset is latin1")
            << QByteArray("application/json") << latin1 << u"[\"café\"]"_s;
        QTest::newRow("no header is latin1") << QByteArray() << latin1 << u"[\"café\"]"_s;
        QTest::newRow("unknown charset is latin1")
            << QByteArray("text/plain; charset=koi8-r") << latin1 << u"[\"café\"]"_s;
        QTest::newRow("bom dropped")
            << QByteArray("a/b; charset=utf-8") << QByteArray("\xEF\xBB\xBF[]") << u"[]"_s;
        // Only the first mark is a signature. The second is content and stays in the text as
        // U+FEFF.
        QTest::newRow("one bom of two dropped")
            << QByteArray("a/b; charset=utf-8") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF[]")
            << u"\uFEFF[]"_s;
        // C3 announces a two-byte character, but 28 is an opening parenthesis and not a
        // continuation byte.
        QTest::newRow("invalid utf-8")
            << QByteArray("a/b; charset=utf-8") << QByteArray("[\"\xC3\x28\"]") << QString();
        // The JSON is already complete before the stray D0, so the failure has to come from
        // checking the bytes to the very end.
        QTest::newRow("truncated utf-8 tail")
            << QByteArray("a/b; charset=utf-8") << QByteArray("[1]\xD0") << QString();
        // C0 AF is a slash spelled in two bytes instead of one. UTF-8 forbids such longer
        // spellings, though a lenient decoder would accept them.
        QTest::newRow("overlong utf-8")
            << QByteArray("a/b; charset=utf-8") << QByteArray("\xC0\xAF") << QString();
        // A declared ASCII is held to its seven bits: the byte E9 fails and is not read as
        // Latin-1.
        QTest::newRow("ascii high byte")
            << QByteArray("a/b; charset=us-ascii") << latin1 << QString();
        QTest::newRow("ascii clean")
            << QByteArray("a/b; charset=ascii") << QByteArray("[\"a\"]") << u"[\"a\"]"_s;
        // A header that is present but malformed is an error. Only a missing header, a missing
        // charset or an unknown one falls back to Latin-1.
        QTest::newRow("unparsable header") << QByteArray("json") << QByteArray("[]") << QString();
    }
    void answerDecoding() {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        const std::optional<QByteArray> header =
            contentType.isNull() ? std::nullopt : std::optional<QByteArray>(contentType);
        // The test is for null, not for empty, so a row could still expect an empty text as a
        // success.
        if (text.isNull()) {
            QVERIFY_THROWS_EXCEPTION(DecodeError, answerText(header, body));
            return;
        }
        // A row that throws fails alone rather than ending the whole program. The bytes are
        // compared: QString::fromUtf8 would drop a byte order mark left at the start.
        try {
            QCOMPARE(answerText(header, body), text.toUtf8());
        } catch (const std::exception& error) {
            QFAIL(error.what());
        }
    }

    void jsonTopLevel_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<int>("type");
        QTest::newRow("array") << QByteArray(" [1, \"a\"] ") << true << int(QJsonValue::Array);
        QTest::newRow("object") << QByteArray("{\"a\": \"b\"}") << true << int(QJsonValue::Object);
        QTest::newRow("text") << QByteArray("\"x\"") << true << int(QJsonValue::String);
        QTest::newRow("number") << QByteArray("\n42\n") << true << int(QJsonValue::Double);
        QTest::newRow("null") << QByteArray("null") << true << int(QJsonValue::Null);
        QTest::newRow("empty") << QByteArray("") << false << 0;
        QTest::newRow("blank") << QByteArray("  ") << false << 0;
        // A reader that puts brackets around the text to get a bare value past an array parser
        // would see [1, 2], which is valid. It has to insist on exactly one value.
        QTest::newRow("two values") << QByteArray("1, 2") << false << 0;
        QTest::newRow("html") << QByteArray("<html>Not Found</html>") << false << 0;
        QTest::newRow("unbalanced") << QByteArray("1] , [2") << false << 0;
        QTest::newRow("truncated") << QByteArray("[{\"a\":") << false << 0;
        // Nesting this deep has to end in a DecodeError. A recursive reader with no depth limit
        // would run out of stack and take the whole program down.
        QTest::newRow("100 000 levels deep")
            << QByteArray(QByteArray(100000, '[') + QByteArray(100000, ']')) << false << 0;
        QTest::newRow("10 MB string") << QByteArray('"' + QByteArray(10'000'000, 'x') + '"') << true
                                      << int(QJsonValue::String);
        // JSON that simdjson refuses and Qt's reader takes: the verdict stays Qt's.
        QTest::newRow("integer past 64 bits")
            << QByteArray("123456789012345678901234567890") << true << int(QJsonValue::Double);
        QTest::newRow("unescaped control character")
            << QByteArray("[\"a\x01\"]") << true << int(QJsonValue::Array);
        QTest::newRow("lone surrogate escape")
            << QByteArray("[\"\\ud800\"]") << true << int(QJsonValue::Array);
        // Handing a refused text to Qt's reader does not make the result lax: a number with a
        // leading zero still fails.
        QTest::newRow("bad number") << QByteArray("[01]") << false << 0;
    }
    void jsonTopLevel() {
        QFETCH(QByteArray, text);
        QFETCH(bool, decodes);
        QFETCH(int, type);
        if (!decodes) {
            QVERIFY_THROWS_EXCEPTION(DecodeError, parseJson(text));
            return;
        }
        QCOMPARE(int(parseJson(text).type()), type);
    }

    // An answer read straight into tests: the charset step, then the rules of a test element
    // over simdjson's values. `made` records; `failure` empty, "decode" (thrown), "array" (top
    // level) or the element index the walk stopped at.
    void testListAnswer_data() {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("made");
        QTest::addColumn<QString>("failure");
        const QByteArray utf8 = "application/json; charset=utf-8";
        // The score is pasted in as raw JSON, so a caller passes the quotes too, and can smuggle
        // in further keys after a comma.
        const auto withScore = [](const QByteArray& score) -> QByteArray {
            return "{\"testName\":\"Дроби\",\"tableName\":\"t\",\"score_for_5\":" + score +
                   ",\"score_for_4\":\"3\",\"score_for_3\":\"2\",\"score_for_2\":\"1\","
                   "\"class\":\"5А\",\"author\":\"Иванова\"}";
        };
        const QByteArray good = withScore("\"4\"");
        QTest::newRow("two") << utf8 << QByteArray('[' + good + ',' + good + ']') << 2 << QString();
        QTest::newRow("empty array") << utf8 << QByteArray(" [ ] ") << 0 << QString();
        // The good element comes first, so one record is kept and the failure names index 1: what
        // was read before the bad element is not thrown away.
        for (const char* value : {"4", "null", "true", "[\"4\"]", "{\"v\":\"4\"}"})
            QTest::newRow(value) << utf8 << QByteArray('[' + good + ',' + withScore(value) + ']')
                                 << 1 << u"element 1"_s;
        // The last of two equal keys counts: 4 is replaced by "4", so the element is valid. The
        // next row swaps them and fails.
        QTest::newRow("key given twice, last a string")
            << utf8 << QByteArray('[' + withScore("4,\"score_for_5\":\"4\"") + ']') << 1
            << QString();
        QTest::newRow("key given twice, last a number")
            << utf8 << QByteArray('[' + withScore("\"4\",\"score_for_5\":4") + ']') << 0
            << u"element 0"_s;
        // Qt's reader drops one byte order mark at the start of a key, not two.
        QTest::newRow("key after a byte order mark")
            << utf8 << QByteArray("[{\"\xEF\xBB\xBF" + good.mid(2) + ']') << 1 << QString();
        // One mark remains in the key, so it no longer equals testName and the element counts as
        // lacking that field.
        QTest::newRow("key after two byte order marks")
            << utf8 << QByteArray("[{\"\xEF\xBB\xBF\xEF\xBB\xBF" + good.mid(2) + ']') << 0
            << u"element 0"_s;
        QTest::newRow("missing key")
            << utf8 << QByteArray("[{\"testName\":\"x\"}]") << 0 << u"element 0"_s;
        QTest::newRow("not an object")
            << utf8 << QByteArray('[' + good + ",\"t\"]") << 1 << u"element 1"_s;
        // The walk stops at element 0, so the 999,999 objects after it never become records or
        // errors.
        QTest::newRow("a million empty objects")
            << utf8 << QByteArray("[{}" + QByteArray(",{}").repeated(999'999) + ']') << 0
            << u"element 0"_s;
        QTest::newRow("object") << utf8 << QByteArray("{\"tests\":[]}") << 0 << u"array"_s;
        QTest::newRow("text") << utf8 << QByteArray("\"t\"") << 0 << u"array"_s;
        // The first element is good, yet nothing is returned: broken JSON is thrown for the whole
        // answer, while a bad element is only recorded in the list.
        QTest::newRow("not JSON") << utf8 << QByteArray('[' + good + ",]") << 0 << u"decode"_s;
        QTest::newRow("100 000 levels deep")
            << utf8 << QByteArray(QByteArray(100000, '[') + QByteArray(100000, ']')) << 0
            << u"decode"_s;
        // There are no brackets around this object, so its top level is wrong as well. Expecting
        // "decode" and not "array" fixes the order: the bytes are checked before the shape.
        QTest::newRow("invalid utf-8") << utf8 << withScore("\"\xC3\x28\"") << 0 << u"decode"_s;
        // simdjson refuses the whole text because of this number, even though no test field uses
        // it. The answer still has to be read, through Qt's reader.
        QTest::newRow("extra key past 64 bits")
            << utf8
            << QByteArray('[' + withScore("\"4\",\"n\":123456789012345678901234567890") + ']') << 1
            << QString();
        QTest::newRow("extra key with a control character")
            << utf8 << QByteArray('[' + withScore("\"4\",\"n\":\"a\x01\"") + ']') << 1 << QString();
        QTest::newRow("latin1, escaped cyrillic")
            << QByteArray() << QByteArray("[" + withScore("\"\\u0434\"") + ']') << 1 << QString();
    }
    void testListAnswer() {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(int, made);
        QFETCH(QString, failure);
        const std::optional<QByteArray> header =
            contentType.isNull() ? std::nullopt : std::optional<QByteArray>(contentType);
        if (failure == u"decode"_s) {
            QVERIFY_THROWS_EXCEPTION(DecodeError, readTestList(header, body));
            return;
        }
        try {
            const TestList list = readTestList(header, body);
            QCOMPARE(list.records.size(), made);
            // The size is that of the body as received. In the row without a header the text grows
            // when Latin-1 becomes UTF-8, so counting converted bytes would fail.
            QCOMPARE(list.answerBytes, body.size());
            for (const Test& test : list.records) {
                QCOMPARE(test.testName, header ? u"Дроби"_s : QString::fromLatin1("Дроби"));
                QCOMPARE(test.classNumber, header ? u"5А"_s : QString::fromLatin1("5А"));
                // "4" comes from the ordinary rows and д from the escaped one; a record made from
                // a rejected score would show up here.
                QVERIFY(test.score5 == u"4"_s || test.score5 == u"д"_s);
            }
            if (failure.isEmpty()) {
                QVERIFY(!list.failure);
                return;
            }
            QVERIFY(list.failure);
            // The failure is kept as an exception pointer, so it has to be thrown again to learn
            // its type: DecodeError for a wrong top level, RecordError for a bad element.
            try {
                std::rethrow_exception(list.failure);
            } catch (const DecodeError& error) {
                QCOMPARE(failure, u"array"_s);
                QVERIFY2(QByteArray(error.what()).contains("not a JSON array"), error.what());
            } catch (const RecordError& error) {
                // The colon ends the index, so an expected "element 1" does not accept a message
                // about element 10.
                QVERIFY2(QString::fromUtf8(error.what()).startsWith(failure + u':'), error.what());
            }
        } catch (const std::exception& error) {
            QFAIL(error.what());
        }
    }

    void recordsShareEqualTexts() {
        const QByteArray element =
            "{\"testName\":\"Дроби\",\"tableName\":\"t\",\"score_for_5\":\"4\",\"score_for_4\":\"3\","
            "\"score_for_3\":\"2\",\"score_for_2\":\"1\",\"class\":\"5А\",\"author\":\"Иванова\"}";
        const TestList list =
            readTestList("application/json; charset=utf-8", '[' + element + ',' + element + ']');
        QCOMPARE(list.records.size(), 2);
        // These are pointers, not texts: they are equal only when both strings share one buffer.
        // Comparing the strings themselves would pass even if every record held its own copy.
        QCOMPARE(list.records.at(0).author.constData(), list.records.at(1).author.constData());
        QCOMPARE(list.records.at(0).score5.constData(), list.records.at(1).score5.constData());
        const QList<GradeRowTexts> rows = readGradeRows(
            "application/json; charset=utf-8",
            "[{\"user\":\"Петя\",\"grade\":\"5\"},{\"user\":\"Петя\",\"testName\":\"5\"}]");
        QCOMPARE(rows.at(0).user.constData(), rows.at(1).user.constData());
        // Sharing goes by text and not by field: the "5" of a grade and the "5" of a test name use
        // the same buffer.
        QCOMPARE(rows.at(0).grade.constData(), rows.at(1).testName.constData());
    }

    // Each case read whole, and a batch of elements at a time with batches of one byte and of
    // 64 (as a large answer is read): the same rows, or no batched reading at all where the
    // whole reading must judge.
    void gradeRowsAnswer_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("reads");
        QTest::addColumn<QStringList>("users"); // one per row with a card
        QTest::newRow("brackets, commas and quotes in strings")
            << QByteArray(" [ {\"user\":\"a],[}\\\",\"} , {\"user\":\"\\\\\"} ,\"[\",{\"x\":[{}],"
                          "\"user\":\"c\"}\n]\r\n")
            << true << QStringList{u"a],[}\","_s, u"\\"_s, u"c"_s};
        QTest::newRow("empty array") << QByteArray(" [ ] ") << true << QStringList{};
        QTest::newRow("a number past 64 bits, which Qt reads")
            << QByteArray("[{\"user\":\"a\",\"n\":123456789012345678901234567890}]") << true
            << QStringList{u"a"_s};
        // Broken between, before or after the elements: the batched reader has to notice these
        // too, or it would return rows for a text the whole reading refuses.
        for (const char* body : {"[{\"user\":\"a\"},]", "[{\"user\":\"a\"},,{}]", "[,{}]", "[{}] x",
                                 "[{}]]", "[{}}", "[\"a]", "[{\"user\":\"a\" \"b\"}]"})
            QTest::newRow(body) << QByteArray(body) << false << QStringList();
        QTest::newRow("strings") << QByteArray("[{\"user\":\"Петя\",\"class\":\"5А\",\"testName\":"
                                               "\"Дроби\",\"grade\":\"5\"}]")
                                 << true << QStringList{u"Петя"_s};
        // A missing field and a null one both read as the text "0", so these elements still give
        // rows.
        QTest::newRow("missing and null read 0")
            << QByteArray("[{\"user\":null},{}]") << true << QStringList{u"0"_s, u"0"_s};
        // A field of the wrong type drops its own row and reading goes on: b is left out and c is
        // kept. A test list would stop there instead.
        QTest::newRow("number has no card")
            << QByteArray("[{\"user\":\"a\"},{\"user\":\"b\",\"grade\":5},{\"user\":\"c\"}]")
            << true << QStringList{u"a"_s, u"c"_s};
        for (const char* value : {"true", "[]", "{}"})
            QTest::newRow(value) << QByteArray("[{\"user\":\"a\",\"class\":" + QByteArray(value) +
                                               "}]")
                                 << true << QStringList{};
        QTest::newRow("not an object has no card")
            << QByteArray("[\"a\",1,null,{\"user\":\"b\"}]") << true << QStringList{u"b"_s};
        QTest::newRow("key given twice")
            << QByteArray("[{\"user\":5,\"user\":\"b\"}]") << true << QStringList{u"b"_s};
        QTest::newRow("key after a byte order mark")
            << QByteArray("[{\"\xEF\xBB\xBFuser\":\"a\"}]") << true << QStringList{u"a"_s};
        // For grade rows a top level that is not an array is thrown, not stored beside the result
        // as it is for a test list.
        QTest::newRow("object") << QByteArray("{\"user\":\"a\"}") << false << QStringList();
        QTest::newRow("not JSON") << QByteArray("[{\"user\":\"a\"") << false << QStringList();
        QTest::newRow("100 000 levels deep")
            << QByteArray(QByteArray(100000, '[') + QByteArray(100000, ']')) << false
            << QStringList();
    }
    void gradeRowsAnswer() {
        QFETCH(QByteArray, body);
        QFETCH(bool, reads);
        QFETCH(QStringList, users);
        const QByteArray utf8 = "application/json; charset=utf-8";
        if (!reads) {
            QVERIFY_THROWS_EXCEPTION(DecodeError, readGradeRows(utf8, body));
            // The batched reader does not throw on a bad text. It returns an empty optional and
            // leaves the verdict, and the error, to the whole reading.
            for (const qsizetype batchBytes : {1, 64})
                QVERIFY(!readGradeRowsInBatches(utf8, body, batchBytes));
            return;
        }
        try {
            QStringList read;
            const QList<GradeRowTexts> rows = readGradeRows(utf8, body);
            for (const GradeRowTexts& row : rows) {
                read.append(row.user);
                // An absent field has been turned into "0" by now, so a null text here would mean
                // a field was never filled.
                QVERIFY(!row.classText.isNull() && !row.testName.isNull() && !row.grade.isNull());
            }
            QCOMPARE(read, users);
            // simdjson leaves a number past 64 bits to Qt's reader, and so to the whole reading.
            const bool batches = !QByteArray(QTest::currentDataTag()).contains("64 bits");
            for (const qsizetype batchBytes : {1, 64}) {
                const auto batched = readGradeRowsInBatches(utf8, body, batchBytes);
                QCOMPARE(batched.has_value(), batches);
                if (batched)
                    QCOMPARE(*batched, rows);
            }
        } catch (const std::exception& error) {
            QFAIL(error.what());
        }
    }

    // A large answer goes in batches: every row in order, its texts shared across the batches.
    void largeGradeRowsAnswer() {
        QByteArray body = "[";
        // A row takes about 100 bytes, so the body comes to some 12 million. Only the number
        // differs between rows; the other three texts repeat and can be shared.
        for (int i = 0; i < 120'000; ++i)
            body += QByteArray(i ? "," : "") + "{\"user\":\"Ученик " + QByteArray::number(i) +
                    "\",\"class\":\"5А\",\"testName\":\"Дроби и проценты\",\"grade\":\"5\"}";
        body += ']';
        // Keeps the test honest if the texts are ever shortened: a small body would no longer
        // exercise the reading of a large one.
        QVERIFY(body.size() > 9 * 1024 * 1024);
        const QByteArray utf8 = "application/json; charset=utf-8";
        const QList<GradeRowTexts> rows = readGradeRows(utf8, body);
        QCOMPARE(rows.size(), 120'000);
        // With the count right and number 119999 at the end, no batch was lost and the last one
        // was not put in early.
        QCOMPARE(rows.last().user, u"Ученик 119999"_s);
        QCOMPARE(rows.first().classText.constData(), rows.last().classText.constData());
        // Batches of 1 MiB cut this body into about a dozen parts. The optional equals the rows
        // only if it holds a value, so falling back to the whole reading fails here.
        QCOMPARE(readGradeRowsInBatches(utf8, body, 1 << 20), rows);
    }

    // A million empty objects fail a test list at its first element (above); as grade rows each
    // reads "0" four times, a card each: fewer here, as the rows cost a page fault apiece.
    void emptyGradeRowsReadZero() {
        const QList<GradeRowTexts> rows =
            readGradeRows("application/json", "[{}" + QByteArray(",{}").repeated(99'999) + ']');
        QCOMPARE(rows.size(), 100'000);
        // The outer parentheses are for the preprocessor: braces do not protect commas, and
        // QCOMPARE would otherwise see too many arguments.
        QCOMPARE(rows.last(), (GradeRowTexts{u"0"_s, u"0"_s, u"0"_s, u"0"_s}));
    }

    // The separator is a comma followed by one space, and both must be there. Nothing is trimmed
    // or skipped, so positions in the list stay as they were sent.
    void splitList_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("two") << u"да, нет"_s << QStringList{u"да"_s, u"нет"_s};
        QTest::newRow("comma alone") << u"да,нет"_s << QStringList{u"да,нет"_s};
        QTest::newRow("empty middle") << u"a, , b"_s << QStringList{u"a"_s, u""_s, u"b"_s};
        QTest::newRow("empty last") << u"a, "_s << QStringList{u"a"_s, u""_s};
        QTest::newRow("empty first") << u", a"_s << QStringList{u""_s, u"a"_s};
        // An empty text gives one empty item and not an empty list, so code that counts the items
        // gets 1.
        QTest::newRow("empty text") << u""_s << QStringList{u""_s};
        // The first space belongs to the separator and the second to the item, which becomes " b".
        QTest::newRow("two spaces") << u"a,  b"_s << QStringList{u"a"_s, u" b"_s};
        QTest::newRow("one item") << u"слово"_s << QStringList{u"слово"_s};
    }
    void splitList() {
        QFETCH(QString, text);
        QFETCH(QStringList, items);
        QCOMPARE(splitListText(text), items);
    }

    void testRecord() {
        // The four scores all differ, so mixing up two of the fields would be noticed. The extra
        // key holds a number, which shows that unknown keys are not checked for type.
        const QJsonObject full{
            {u"author"_s, u"Иванова"_s}, {u"class"_s, u"5А"_s},       {u"score_for_2"_s, u"1"_s},
            {u"score_for_3"_s, u"2"_s},  {u"score_for_4"_s, u"3"_s},  {u"score_for_5"_s, u"4"_s},
            {u"tableName"_s, u"t1"_s},   {u"testName"_s, u"Дроби"_s}, {u"extra"_s, 7}};
        const Test expected{.testName = u"Дроби"_s,
                            .tableName = u"t1"_s,
                            .score5 = u"4"_s,
                            .score4 = u"3"_s,
                            .score3 = u"2"_s,
                            .score2 = u"1"_s,
                            .classNumber = u"5А"_s,
                            .author = u"Иванова"_s};
        QCOMPARE(testFromJson(full), expected);

        // Each broken case starts from a fresh copy of the full object, so it has one fault only
        // and the exception can come from nothing else.
        QJsonObject number = full;
        number[u"score_for_5"_s] = 3;
        QVERIFY_THROWS_EXCEPTION(RecordError, testFromJson(number));
        QJsonObject missing = full;
        missing.remove(u"author"_s);
        QVERIFY_THROWS_EXCEPTION(RecordError, testFromJson(missing));
        QVERIFY_THROWS_EXCEPTION(RecordError, testFromJson(QJsonValue(u"t1"_s)));
    }

    void questionRecord() {
        const QJsonObject full{{u"type"_s, u"co"_s},
                               {u"question"_s, u"Сопоставьте"_s},
                               {u"score"_s, u"2"_s},
                               {u"answers"_s, u""_s},
                               {u"correctAnswer"_s, u"1, 2"_s},
                               {u"comparable"_s, u"a, b"_s},
                               {u"comparableTo"_s, u"x,y"_s}};
        const Question question = questionFromJson(full);
        QCOMPARE(question.type, u"co"_s);
        // The list fields go through the same splitting rule: an empty text becomes a single empty
        // answer.
        QCOMPARE(question.answers, QStringList{u""_s});
        QCOMPARE(question.correctAnswer, (QStringList{u"1"_s, u"2"_s}));
        QCOMPARE(question.comparable, (QStringList{u"a"_s, u"b"_s}));
        // There is no space after the comma, so this stays one item.
        QCOMPARE(question.comparableTo, QStringList{u"x,y"_s});

        QJsonObject null = full;
        // Null is refused in a question just like a missing key, whereas a grade row reads both as
        // "0".
        null[u"comparable"_s] = QJsonValue::Null;
        QVERIFY_THROWS_EXCEPTION(RecordError, questionFromJson(null));
        QJsonObject missing = full;
        missing.remove(u"comparable"_s);
        QVERIFY_THROWS_EXCEPTION(RecordError, questionFromJson(missing));
        QVERIFY_THROWS_EXCEPTION(RecordError, questionFromJson(QJsonArray{}));
    }

    void serverAddress_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("host"); // null: refused
        QTest::addColumn<int>("port");
        // Without a port in the text the result is 80.
        QTest::newRow("host") << u"school.example"_s << u"school.example"_s << 80;
        QTest::newRow("host and port") << u"127.0.0.1:8080"_s << u"127.0.0.1"_s << 8080;
        // The brackets separate the address from the port and are not part of the host that comes
        // back.
        QTest::newRow("ipv6") << u"[::1]:9000"_s << u"::1"_s << 9000;
        QTest::newRow("ipv6 no port") << u"[::1]"_s << u"::1"_s << 80;
        QTest::newRow("empty") << u""_s << QString() << 0;
        QTest::newRow("scheme") << u"http://school"_s << QString() << 0;
        QTest::newRow("path") << u"school/api"_s << QString() << 0;
        QTest::newRow("space") << u"my school"_s << QString() << 0;
        // The accepted ports run from 1 to 65535; this row and the next lie just outside either
        // end.
        QTest::newRow("port zero") << u"school:0"_s << QString() << 0;
        QTest::newRow("port too big") << u"school:65536"_s << QString() << 0;
        QTest::newRow("port not number") << u"school:http"_s << QString() << 0;
        QTest::newRow("port empty") << u"school:"_s << QString() << 0;
        QTest::newRow("host empty") << u":8080"_s << QString() << 0;
        // Without brackets the colons of the address cannot be told from the one before a port, so
        // the text is refused rather than guessed at.
        QTest::newRow("bare ipv6") << u"::1"_s << QString() << 0;
        QTest::newRow("user info") << u"me@school"_s << QString() << 0;
    }
    void serverAddress() {
        QFETCH(QString, text);
        QFETCH(QString, host);
        QFETCH(int, port);
        const auto parsed = parseServerAddress(text);
        if (host.isNull()) {
            QVERIFY2(std::holds_alternative<QString>(parsed), "accepted");
            // A refusal has to carry a reason, because the returned text is all the caller learns
            // about it.
            QVERIFY(!std::get<QString>(parsed).isEmpty());
            return;
        }
        // Asked before std::get, which would throw on a refusal; this way the row fails with the
        // parser's own reason.
        if (const auto* error = std::get_if<QString>(&parsed))
            QFAIL(qPrintable(*error));
        QCOMPARE(std::get<ServerAddress>(parsed).host, host);
        QCOMPARE(int(std::get<ServerAddress>(parsed).port), port);
    }

    void endpointAddress() {
        // No port is given and none appears in the address, while 8080 below has to be written
        // out.
        QCOMPARE(endpointUrl({.host = u"school"_s}, u"getGrades.php"_s).toString(),
                 u"http://school/getGrades.php"_s);
        QCOMPARE(
            endpointUrl({.host = u"127.0.0.1"_s, .port = 8080}, u"get_top_data.php"_s).toString(),
            u"http://127.0.0.1:8080/get_top_data.php"_s);
    }
};

// Supplies main with a QCoreApplication, so no display is needed. The moc output is included after
// it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(ProtocolTest)
#include "test_protocol.moc"
