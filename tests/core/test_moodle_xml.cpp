// Moodle XML to the add-question form's seven texts: each type as Moodle exports it, what is
// reported and why; a test written and read back to the same texts; a hostile file refused.
#include "moodle_xml.h"
#include "question_samples.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Questions, warnings and problems, each with its line, one a line.
QStringList lines(const ReadQuestions& read) {
    // In the expected texts the sign after the line number tells the kind: ':' a question, '?' a
    // warning about a question that was still taken over, '!' a problem that kept one out. The
    // parts between bars are type, text, score, options, correct answers, left column and right
    // column.
    return readingLines(read);
}

// As Moodle 4 exports a category of each type (trimmed to what matters), one question a line.
const QByteArray moodleExport =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<quiz>\n"
    "<question type=\"category\"><category><text>$course$/География</text></category></question>\n"
    "<question type=\"multichoice\"><name><text>Q1</text></name><questiontext format=\"html\">"
    "<text><![CDATA[<p>The sun rises in <b>which</b>&nbsp;direction?</p>]]></text></questiontext>"
    "<defaultgrade>1.0000000</defaultgrade><single>true</single>"
    "<answer fraction=\"100\" format=\"html\"><text><![CDATA[<p>east</p>]]></text></answer>"
    "<answer fraction=\"0\" format=\"html\"><text>west</text></answer></question>\n"
    "<question type=\"multichoice\"><questiontext format=\"moodle_auto_format\"><text>Простые?"
    "</text></questiontext><defaultgrade>2</defaultgrade><single>false</single>"
    "<answer fraction=\"50\"><text>2</text></answer><answer fraction=\"50\"><text>3</text>"
    "</answer><answer fraction=\"-100\"><text>4</text></answer></question>\n"
    "<question type=\"truefalse\"><questiontext format=\"html\"><text>Земля плоская.</text>"
    "</questiontext><answer fraction=\"0\"><text>true</text></answer>"
    "<answer fraction=\"100\"><text>false</text></answer></question>\n"
    "<question type=\"shortanswer\"><questiontext format=\"markdown\"><text>**Столица** Франции?"
    "</text></questiontext><answer fraction=\"100\"><text>Париж</text></answer>"
    "<answer fraction=\"100\"><text>Paris</text></answer><answer fraction=\"0\"><text>Лион"
    "</text></answer></question>\n"
    "<question type=\"numerical\"><questiontext format=\"html\"><text>Пи?</text></questiontext>"
    "<answer fraction=\"100\"><text>3.14</text><tolerance>0</tolerance></answer></question>\n"
    "<question type=\"matching\"><questiontext format=\"html\"><text>Соотнесите</text>"
    "</questiontext><subquestion format=\"html\"><text>Германия</text><answer><text>Берлин"
    "</text></answer></subquestion><subquestion format=\"html\"><text>Испания</text><answer>"
    "<text>Мадрид</text></answer></subquestion></question>\n"
    "<question type=\"shortanswer\"><questiontext format=\"html\"><text><![CDATA[Кто это? "
    "<img src=\"@@PLUGINFILE@@/cat.png\">]]></text><file name=\"cat.png\" path=\"/\" "
    "encoding=\"base64\">iVBORw0KGgo=</file></questiontext><answer fraction=\"100\"><text>кот"
    "</text></answer></question>\n"
    "<question type=\"numerical\"><questiontext format=\"html\"><text>Пи точно?</text>"
    "</questiontext><answer fraction=\"100\"><text>3.14</text><tolerance>0.01</tolerance>"
    "</answer></question>\n"
    "<question type=\"description\"><questiontext format=\"html\"><text>Раздел 2</text>"
    "</questiontext></question>\n"
    "<question type=\"essay\"><questiontext format=\"html\"><text>Опишите осень</text>"
    "</questiontext></question>\n"
    "<question type=\"multianswer\"><questiontext format=\"html\"><text>{1:SA:=a}</text>"
    "</questiontext></question>\n"
    "<question type=\"shortanswer\"><questiontext format=\"html\"><text>Город?</text>"
    "</questiontext><answer fraction=\"100\"><text>Москва, Россия</text></answer></question>\n"
    "<question type=\"shortanswer\"><questiontext format=\"html\"><text>Дробный балл</text>"
    "</questiontext><defaultgrade>0.5</defaultgrade><answer fraction=\"100\"><text>a</text>"
    "</answer></question>\n"
    "<question type=\"shortanswer\"><questiontext format=\"html\"><text>Не число</text>"
    "</questiontext><defaultgrade>nan</defaultgrade><answer fraction=\"100\"><text>a</text>"
    "</answer></question>\n"
    "<question type=\"shortanswer\"><questiontext format=\"html\"><text>Огромный балл</text>"
    "</questiontext><defaultgrade>3e38</defaultgrade><answer fraction=\"100\"><text>a</text>"
    "</answer></question>\n"
    "</quiz>\n";

} // namespace

class MoodleXmlTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Several rules meet in these rows. Markup and the non-breaking space become plain text, and a
    // missing grade gives 1. A positive fraction makes an answer correct; a short answer of
    // fraction 0 (Лион) is dropped, while a choice keeps its wrong options. The number 3.14 is
    // accepted with either decimal sign. A picture costs only a warning, but a tolerance other
    // than 0 refuses the question. The grades «nan» and «3e38» can both be parsed as floating
    // point, and the latter even counts as whole, so it takes the upper limit to stop it.
    void readsWhatMoodleExports() {
        QCOMPARE(
            lines(readMoodleXml(moodleExport, u"1"_s)),
            (QStringList{
                u"4: ch | The sun rises in which direction? | 1 | east, west | east |  | "_s,
                u"5: ch | Простые? | 2 | 2, 3, 4 | 2, 3 |  | "_s,
                u"6: ch | Земля плоская. | 1 | Верно, Неверно | Неверно |  | "_s,
                u"7: wr | Столица Франции? | 1 |  | Париж, Paris |  | "_s,
                u"8: wr | Пи? | 1 |  | 3,14, 3.14 |  | "_s,
                u"9: co | Соотнесите | 1 |  | Берлин, Мадрид | Германия, Испания | Берлин, "
                u"Мадрид"_s,
                u"10: wr | Кто это? | 1 |  | кот |  | "_s,
                u"10? рисунок «cat.png» не переносится: он пропущен"_s,
                u"11! допуск ±0.01 у ответа «3.14» не переносится: ответ сверяется точно"_s,
                u"12! описание (не вопрос) не переносится"_s,
                u"13! эссе не переносится: вопросу нужен верный ответ, например «Короткий "
                u"ответ»"_s,
                u"14! тип вопроса Moodle «multianswer» не переносится: переносятся "
                u"«множественный выбор», «верно/неверно», «короткий ответ», «числовой» (точное "
                u"число) и «на соответствие»"_s,
                u"15! «Москва, Россия» содержит «, » и стал бы пунктами «Москва» и «Россия»: "
                u"запятая с пробелом разделяет пункты списка. Уберите пробел после запятой или "
                u"замените запятую другим знаком"_s,
                u"16! балл «0.5» не целый: Moodle даёт дробные баллы, здесь они целые"_s,
                u"17! балл «nan» не целый: Moodle даёт дробные баллы, здесь они целые"_s,
                u"18! балл «3e38» больше 1000000: так много баллов за вопрос не бывает"_s,
            }));
    }

    // The samples are picked for what could get lost on the way: a line break in the text, '&' and
    // angle brackets that must not turn into markup, one and several correct answers, and a
    // matching whose right column is shown in another order than its answers.
    void writtenReadsBackTheSameQuestions() {
        const QList<NewQuestion> questions{
            question(u"wr"_s, u"Столица Франции?\nОдним словом"_s, u"1"_s, u""_s,
                     u"Париж, Paris"_s),
            question(u"ch"_s, u"Выберите столицу Италии"_s, u"2"_s, u"Милан, Рим, Неаполь"_s,
                     u"Рим"_s),
            question(u"ch"_s, u"Существительные & <теги>"_s, u"2"_s,
                     u"стол, синий, радость, петь"_s, u"стол, радость"_s),
            question(u"co"_s, u"Соотнесите"_s, u"3"_s, u""_s, u"Мадрид, Варшава, Берлин"_s,
                     u"Испания, Польша, Германия"_s, u"Берлин, Мадрид, Варшава"_s),
        };
        const MoodleXml written = writeMoodleXml(u"Столицы «Европы»"_s, questions);
        // A question the writer left out shows up here as such, instead of as an unexplained
        // difference at the end.
        QVERIFY(written.skipped.isEmpty());
        QVERIFY(written.xml.contains("<text>$course$/Столицы «Европы»</text>"));
        // Several correct options share 100 per cent: «стол» and «радость» get 100 / 2 = 50 each.
        // The plain text format fits a question whose angle brackets are meant literally.
        QVERIFY(written.xml.contains("<answer fraction=\"50\" format=\"plain_text\">"));
        // No sample has a score of 9, so a score taken from this argument instead of from the XML
        // would fail the final comparison.
        const ReadQuestions back = readMoodleXml(written.xml, u"9"_s);
        // Only problems are ruled out here; a warning would not fail the test.
        QCOMPARE(back.problems.size(), 0);
        QList<NewQuestion> fields;
        for (const DraftQuestion& draft : back.questions)
            fields.append(draft.fields);
        // The order of the questions counts as well as their texts. QVERIFY prints no contents on
        // failure, so a mismatch has to be looked up in fields.
        QVERIFY(fields == questions);
    }

    // Each row is a file refused as a whole, with the exact message the user would read.
    void refusesWhatIsNoMoodleXml_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("problem");
        QTest::newRow("billion laughs")
            << QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE quiz [<!ENTITY a \"aaaaaaaaaa\">"
                          "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>\n"
                          "<quiz><question type=\"shortanswer\"><questiontext><text>&b;</text>"
                          "</questiontext></question></quiz>")
            << u"Файл не читается как Moodle XML: ошибка в строке 2 (DTD)."_s;
        // This is well-formed, so no parse error arises; the missing root element has to be
        // noticed separately.
        QTest::newRow("another XML") << QByteArray("<html><body/></html>")
                                     << u"Файл не читается как Moodle XML: нет элемента <quiz>."_s;
        // The file ends inside a question that has already begun, and that half question must not
        // come out as a result. The English words in brackets are part of the expected text, so a
        // change in the parser's wording breaks this row.
        QTest::newRow("cut short")
            << QByteArray("<quiz><question type=\"truefalse\"><questiontext>")
            << u"Файл не читается как Moodle XML: ошибка в строке 1 (Premature end of "
               u"document.)."_s;
    }

    void refusesWhatIsNoMoodleXml() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, problem);
        const ReadQuestions read = readMoodleXml(bytes, u"1"_s);
        QCOMPARE(lines(read), QStringList{u"0! "_s + problem});
    }
};

QTEST_GUILESS_MAIN(MoodleXmlTest)
#include "test_moodle_xml.moc"
