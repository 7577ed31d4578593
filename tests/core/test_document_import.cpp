// Word and LibreOffice documents and spreadsheets to the add-question form's seven texts: each
// way teachers write questions in them, once, in documents this test writes through the same
// zip library; a document made of one table; a test exported to .docx and .odt and read back;
// CSV rows; and the hostile files, refused with a message.
#include "document_export.h"
#include "document_questions.h"
#include "office_zip.h"
#include "question_samples.h"
#include "spreadsheet_questions.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Builds small documents in memory, hands their bytes to the readers and compares what comes back
// as lists of text lines. A list of Para becomes XML in wordXml or odtXml, docx or odt zips that,
// and readDocumentFile takes the bytes, while CSV text goes straight to readCsvQuestions. The
// lines() overloads flatten a result to one string per question ("2: …") or problem ("2! …"), so a
// single comparison covers place, kind and texts at once. The round trip differs: its bytes come
// from writeQuestionDocument, and it compares the questions' fields without their places.
Q_DECLARE_METATYPE(DocumentFormat)

namespace {

QStringList lines(const ReadQuestions& read) {
    return readingLines(read);
}

// Builds the expected side in the same format the other overload gives for a real reading.
// Question i is paired with places.at(i), so places needs at least as many entries as questions;
// QList::at does not allow an index past the end.
QStringList lines(const QList<NewQuestion>& questions, const QList<int>& places) {
    QStringList result;
    for (qsizetype i = 0; i < questions.size(); ++i)
        result.append(QString::number(places.at(i)) + u": "_s + questionLine(questions.at(i)));
    return result;
}

// ---- a paragraph of a document, written once for both formats ----

enum class Mark { None, Numbered, Lettered, Bulleted, NestedNumber };

// Tests fill this by position, so the order of the fields matters: {text, list, bold, extra,
// table}. When table is not empty both writers emit only the table and ignore text, bold and
// extra.
struct Para {
    QString text;
    Mark list = Mark::None;
    bool bold = false;
    // Goes into the XML unescaped, unlike text, so it must be well formed and use prefixes that
    // the writer's root element declares or that it declares itself.
    QString extra;            // raw XML of the format at hand after the text (a picture, a formula)
    QList<QStringList> table; // a table in place of the paragraph
};

// Replaces &, <, > and double quotes by entities, which keeps a text such as "<теги>" from
// becoming markup in the generated XML.
QString escaped(const QString& text) {
    return text.toHtmlEscaped();
}

// Writes each Para as one w:p with a single run, or as a w:tbl whose cells hold one plain
// paragraph each. List membership is only a reference: the numId and level written here mean
// something through the numbering part that docx() packs beside this document.
QByteArray wordXml(const QList<Para>& paras) {
    QString body;
    for (const Para& para : paras) {
        if (!para.table.isEmpty()) {
            body += u"<w:tbl>"_s;
            for (const QStringList& row : para.table) {
                body += u"<w:tr>"_s;
                for (const QString& cell : row)
                    body +=
                        u"<w:tc><w:p><w:r><w:t>%1</w:t></w:r></w:p></w:tc>"_s.arg(escaped(cell));
                body += u"</w:tr>"_s;
            }
            body += u"</w:tbl>"_s;
            continue;
        }
        QString props;
        // The placeholders stand in reverse order in the text, but arg() fills the lowest number
        // first, so id lands in numId and level in ilvl. numbering(1, 1) gives ilvl 1 and numId 1.
        const auto numbering = [](int id, int level) {
            return u"<w:pPr><w:numPr><w:ilvl w:val=\"%2\"/><w:numId w:val=\"%1\"/></w:numPr></w:pPr>"_s
                .arg(id)
                .arg(level);
        };
        switch (para.list) {
        case Mark::None:
            break;
        case Mark::Numbered:
            props = numbering(1, 0);
            break;
        // Shares numId 1 with Numbered and differs only in its level, so a reader has to look at
        // the level to tell an option numbered this way from the next question.
        case Mark::NestedNumber:
            props = numbering(1, 1);
            break;
        case Mark::Lettered:
            props = numbering(2, 0);
            break;
        case Mark::Bulleted:
            props = numbering(3, 0);
            break;
        }
        const QString bold = para.bold ? u"<w:rPr><w:b/></w:rPr>"_s : QString();
        // The four values go into one arg() call, which substitutes them in a single pass. Chained
        // calls would search the inserted text again, and a "%4" typed in a question would be
        // replaced. xml:space="preserve" marks spaces at the ends of the text as significant.
        body += u"<w:p>%1<w:r>%2<w:t xml:space=\"preserve\">%3</w:t></w:r>%4</w:p>"_s.arg(
            props, bold, escaped(para.text), para.extra);
    }
    return (u"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
            "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
            "xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\">"
            "<w:body>"_s +
            body + u"<w:sectPr/></w:body></w:document>"_s)
        .toUtf8();
}

// Resolves a numId in two steps: w:num 1, 2 and 3 point to abstract lists 10, 20 and 30, which are
// decimal, Russian lower-case letters and bullets. The two sets of ids differ, so a reader that
// takes numId for the abstract id finds no list. These ids must stay in step with the numbering()
// calls in wordXml; only list 10 defines a second level, the one NestedNumber uses.
const QByteArray wordNumbering =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<w:numbering xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">\n"
    "<w:abstractNum w:abstractNumId=\"10\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"decimal\"/></w:lvl>\n"
    "<w:lvl w:ilvl=\"1\"><w:numFmt w:val=\"decimal\"/></w:lvl></w:abstractNum>\n"
    "<w:abstractNum w:abstractNumId=\"20\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"russianLower\"/></w:lvl></w:abstractNum>\n"
    "<w:abstractNum w:abstractNumId=\"30\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"bullet\"/></w:lvl></w:abstractNum>\n"
    "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"10\"/></w:num>\n"
    "<w:num w:numId=\"2\"><w:abstractNumId w:val=\"20\"/></w:num>\n"
    "<w:num w:numId=\"3\"><w:abstractNumId w:val=\"30\"/></w:num>\n"
    "</w:numbering>\n";

QByteArray docx(const QByteArray& document, const QByteArray& numbering = wordNumbering) {
    return writeZip({{u"[Content_Types].xml"_s, "<Types/>"},
                     {u"word/document.xml"_s, document},
                     {u"word/numbering.xml"_s, numbering}});
}

// OpenDocument has no list reference on the paragraph: a list is an element around its items. So
// this writer keeps the kind of the list now open and emits the opening and closing tags only
// where the kind changes. The styles LN, LA, LB and T1 named in the body are defined in the header
// added at the end.
QByteArray odtXml(const QList<Para>& paras) {
    QString body;
    // Consecutive list paragraphs of one kind share a list, as LibreOffice writes them.
    Mark open = Mark::None;
    // NestedNumber opened three elements (list, item, inner list), so it closes three; the other
    // kinds opened one. Setting open back to None makes a second call harmless and lets the next
    // list paragraph open its own list.
    const auto close = [&] {
        if (open == Mark::NestedNumber)
            body += u"</text:list></text:list-item></text:list>"_s;
        else if (open != Mark::None)
            body += u"</text:list>"_s;
        open = Mark::None;
    };
    for (const Para& para : paras) {
        // Runs before the table branch, so a table, whose list is None, ends the list before it
        // instead of landing inside it. It also splits a numbered question from its nested
        // options: "Что больше?" closes its LN list, and "один" opens a new LN list whose outer
        // item holds nothing but the inner list.
        if (para.list != open)
            close();
        if (!para.table.isEmpty()) {
            body += u"<table:table>"_s;
            for (const QStringList& row : para.table) {
                body += u"<table:table-row>"_s;
                for (const QString& cell : row)
                    body += u"<table:table-cell><text:p>%1</text:p></table:table-cell>"_s.arg(
                        escaped(cell));
                body += u"</table:table-row>"_s;
            }
            body += u"</table:table>"_s;
            continue;
        }
        if (para.list != open) {
            switch (para.list) {
            case Mark::None:
                break;
            case Mark::Numbered:
                body += u"<text:list text:style-name=\"LN\">"_s;
                break;
            case Mark::NestedNumber:
                body += u"<text:list text:style-name=\"LN\"><text:list-item><text:list>"_s;
                break;
            case Mark::Lettered:
                body += u"<text:list text:style-name=\"LA\">"_s;
                break;
            case Mark::Bulleted:
                body += u"<text:list text:style-name=\"LB\">"_s;
                break;
            }
            open = para.list;
        }
        const QString text =
            para.bold
                ? u"<text:span text:style-name=\"T1\">%1</text:span>"_s.arg(escaped(para.text))
                : escaped(para.text);
        const QString p = u"<text:p text:style-name=\"P1\">%1%2</text:p>"_s.arg(text, para.extra);
        // For NestedNumber the item goes into the inner list left open above, which puts it at
        // level 2 of LN.
        body += para.list == Mark::None ? p : u"<text:list-item>"_s + p + u"</text:list-item>"_s;
    }
    // The last paragraph may still be in a list, as in conventions(), which ends with two nested
    // options; without this call the tags would not balance and the XML would be malformed.
    close();
    return (u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
            "<office:document-content "
            "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
            "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
            "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
            "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
            "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
            "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\">"
            "<office:automatic-styles>"
            "<style:style style:name=\"P1\" style:family=\"paragraph\"/>"
            "<style:style style:name=\"T1\" style:family=\"text\">"
            "<style:text-properties fo:font-weight=\"bold\"/></style:style>"
            "<text:list-style style:name=\"LN\">"
            "<text:list-level-style-number text:level=\"1\" style:num-format=\"1\"/>"
            "<text:list-level-style-number text:level=\"2\" style:num-format=\"1\"/>"
            "</text:list-style>"
            "<text:list-style style:name=\"LA\">"
            "<text:list-level-style-number text:level=\"1\" style:num-format=\"а\"/>"
            "</text:list-style>"
            "<text:list-style style:name=\"LB\">"
            "<text:list-level-style-bullet text:level=\"1\" text:bullet-char=\"•\"/>"
            "</text:list-style>"
            "</office:automatic-styles><office:body><office:text>"_s +
            body + u"</office:text></office:body></office:document-content>"_s)
        .toUtf8();
}

// OpenDocument packages carry mimetype as their first entry, so the order of the two parts
// matters.
QByteArray odt(const QByteArray& content) {
    return writeZip(
        {{u"mimetype"_s, "application/vnd.oasis.opendocument.text"}, {u"content.xml"_s, content}},
        true);
}

// Every convention once, and the questions they make, by their first paragraph.
QList<Para> conventions() {
    // Places in the expected lists are positions here, counted from 1, so inserting or removing a
    // paragraph shifts every later place. The title is number 1 and yields neither a question nor
    // a problem. Some numbers and letters are list marks of the format and others are typed in the
    // text ("5. ", "6) ", "а) "), and right answers are marked by bold, by "+" or "*", or by an
    // "Ответ:" line.
    return {
        {u"Контрольная по географии"_s},
        {u"Столица Италии?"_s, Mark::Numbered},
        {u"Милан"_s, Mark::Lettered},
        {u"Рим"_s, Mark::Lettered, true},
        {u"Какие города стоят на Волге?"_s, Mark::Numbered},
        {u"+ Самара"_s, Mark::Bulleted},
        {u"Омск"_s, Mark::Bulleted},
        {u"* Казань"_s, Mark::Bulleted},
        {u"Баллы: 2"_s},
        {u"5. Назовите столицу Франции."_s},
        {u"Одним словом."_s},
        {u"Ответ: Париж"_s},
        {u"6) Сколько материков на Земле?"_s},
        {u"а) пять"_s},
        {u"б) шесть"_s},
        {u"в) семь"_s},
        {u"Ответ: в"_s},
        {u"Соотнесите страну и столицу"_s, Mark::Numbered},
        {{}, Mark::None, false, {}, {{u"Германия"_s, u"Берлин"_s}, {u"Испания"_s, u"Мадрид"_s}}},
        {u"Что больше?"_s, Mark::Numbered},
        {u"один"_s, Mark::NestedNumber, true},
        {u"ноль"_s, Mark::NestedNumber},
    };
}

QStringList conventionQuestions() {
    // A table under a question counts as one paragraph: "Соотнесите страну и столицу" is 18, its
    // table 19 and "Что больше?" 20. For that question the left column becomes the sixth text, and
    // the right column fills both the fifth and the seventh. Typed numbers, letters and "+" or "*"
    // marks are gone from the texts, and the unnumbered "Одним словом." joins its question after a
    // line break. Questions without a "Баллы:" line get "1", the value the test passes to
    // readDocumentFile.
    return lines({question(u"ch"_s, u"Столица Италии?"_s, u"1"_s, u"Милан, Рим"_s, u"Рим"_s),
                  question(u"ch"_s, u"Какие города стоят на Волге?"_s, u"2"_s,
                           u"Самара, Омск, Казань"_s, u"Самара, Казань"_s),
                  question(u"wr"_s, u"Назовите столицу Франции.\nОдним словом."_s, u"1"_s, u""_s,
                           u"Париж"_s),
                  question(u"ch"_s, u"Сколько материков на Земле?"_s, u"1"_s,
                           u"пять, шесть, семь"_s, u"семь"_s),
                  question(u"co"_s, u"Соотнесите страну и столицу"_s, u"1"_s, u""_s,
                           u"Берлин, Мадрид"_s, u"Германия, Испания"_s, u"Берлин, Мадрид"_s),
                  question(u"ch"_s, u"Что больше?"_s, u"1"_s, u"один, ноль"_s, u"один"_s)},
                 {2, 5, 10, 13, 18, 20});
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data fills the
// table for the slot of the same name, which then runs once per row; the column names and types
// given to addColumn must match those in QFETCH.
class DocumentImportTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // One list of paragraphs goes through both writers and must give the same lines, so a
    // difference between the two readers shows as a failure of one comparison. Problems would
    // appear in these lines too, so a stray one fails the test.
    void readsEachConvention() {
        const QList<Para> paras = conventions();
        const ReadQuestions word =
            readDocumentFile(docx(wordXml(paras)), DocumentFormat::Word, u"1"_s);
        QCOMPARE(lines(word), conventionQuestions());
        QCOMPARE(word.place, ProblemPlace::Paragraph);
        const ReadQuestions open =
            readDocumentFile(odt(odtXml(paras)), DocumentFormat::OpenDocument, u"1"_s);
        QCOMPARE(lines(open), conventionQuestions());
    }

    // The format travels as a string because it picks two things in the test: the raw XML of the
    // picture and the formula, and the writer and reader pair.
    void reportsEachQuestionItCannotTake_data() {
        QTest::addColumn<QString>("format");
        QTest::newRow("docx") << u"docx"_s;
        QTest::newRow("odt") << u"odt"_s;
    }

    void reportsEachQuestionItCannotTake() {
        QFETCH(QString, format);
        const bool word = format == u"docx"_s;
        // Eight questions, each with one defect, and the expected list holds eight problems and no
        // question, so a defect drops its whole question: "Лишнее" has a marked right option and
        // is still not taken. The place is the offending paragraph for the picture (2) and the
        // stray text (14), but the question's own paragraph for the others: "Ответ: г" is
        // paragraph 17 and is reported at 15, "Баллы: два" is 20 and is reported at 19.
        const QList<Para> paras{
            {u"Что на рисунке?"_s, Mark::Numbered},
            {{},
             Mark::None,
             false,
             word ? u"<w:r><w:drawing><wp:inline xmlns:wp=\"urn:x\"/></w:drawing></w:r>"_s
                  : u"<draw:frame><draw:image/></draw:frame>"_s},
            {u"Ответ: кот"_s},
            {u"Решите"_s, Mark::Numbered, false,
             word ? u"<m:oMath><m:r><m:t>x</m:t></m:r></m:oMath>"_s
                  : u"<draw:frame><draw:object/></draw:frame>"_s},
            {u"Ответ: 2"_s},
            {u"Без верного"_s, Mark::Numbered},
            {u"да"_s, Mark::Lettered},
            {u"нет"_s, Mark::Lettered},
            {u"Разделённый"_s, Mark::Numbered},
            {u"+Москва, Россия"_s, Mark::Bulleted},
            {u"Париж"_s, Mark::Bulleted},
            {u"Лишнее"_s, Mark::Numbered},
            {u"+да"_s, Mark::Bulleted},
            {u"просто текст"_s},
            {u"Не та буква"_s, Mark::Numbered},
            {u"да"_s, Mark::Lettered},
            {u"Ответ: г"_s},
            {u"Ни с чем"_s, Mark::Numbered},
            {u"Верно?"_s, Mark::Numbered},
            {u"Баллы: два"_s},
            {u"Ответ: да"_s},
        };
        const ReadQuestions read =
            word ? readDocumentFile(docx(wordXml(paras)), DocumentFormat::Word, u"1"_s)
                 : readDocumentFile(odt(odtXml(paras)), DocumentFormat::OpenDocument, u"1"_s);
        QCOMPARE(lines(read),
                 (QStringList{
                     u"2! рисунок не переносится: опишите его словами или добавьте вопрос "
                     u"вручную"_s,
                     u"4! формула не переносится: запишите её текстом (например, x^2 + 1) или "
                     u"добавьте вопрос вручную"_s,
                     u"6! нет верного варианта: поставьте «+» перед ним, выделите его жирным или "
                     u"напишите «Ответ: б»"_s,
                     u"9! «Москва, Россия» содержит «, » и стал бы пунктами «Москва» и «Россия»: "
                     u"запятая с пробелом разделяет пункты списка. Уберите пробел после запятой "
                     u"или замените запятую другим знаком"_s,
                     u"14! абзац «просто текст» не понят: после вариантов ждутся «Ответ: …», "
                     u"«Баллы: …» или следующий вопрос с номером"_s,
                     u"15! в «Ответ: г» назван вариант «г», которого нет"_s,
                     u"18! нет ни вариантов, ни «Ответ: …», ни таблицы сопоставления"_s,
                     u"19! баллы «два» — не целое число: напишите, например, «Баллы: 2»"_s,
                 }));
    }

    // Here the table is the list of questions, one per row under a header, unlike the table in
    // conventions() that belongs to a single question. Places therefore count table rows from the
    // header as 1, and the paragraph before the table is not counted. The blank row 5 gives no
    // problem but keeps its number, so "Лишний тип" is row 6. A row with neither type nor options
    // is read as wr, and empty points become "1".
    void readsADocumentOfOneTable() {
        const QList<Para> paras{
            {u"Вопросы для 5А"_s},
            {{},
             Mark::None,
             false,
             {},
             {{u"Вопрос"_s, u"Тип"_s, u"Варианты"_s, u"Правильный ответ"_s, u"Баллы"_s},
              {u"Столица Италии?"_s, u"Выбор ответа"_s, u"Милан, Рим"_s, u"Рим"_s, u""_s},
              {u"Столица Франции?"_s, u""_s, u""_s, u"Париж"_s, u"2"_s},
              {u"Страны и столицы"_s, u"co"_s, u"Германия, Испания"_s, u"Берлин, Мадрид"_s, u"3"_s},
              {u""_s, u""_s, u""_s, u""_s, u""_s},
              {u"Лишний тип"_s, u"эссе"_s, u""_s, u"да"_s, u""_s},
              {u"Не из вариантов"_s, u"ch"_s, u"a, b"_s, u"c"_s, u""_s},
              {u"Неровно"_s, u"Сопоставление"_s, u"a, b"_s, u"1"_s, u""_s}}},
        };
        const ReadQuestions read =
            readDocumentFile(docx(wordXml(paras)), DocumentFormat::Word, u"1"_s);
        QCOMPARE(read.place, ProblemPlace::Row);
        // A co row keeps its left sides in "Варианты", yet they come out as the sixth text and the
        // fourth stays empty. The last row fails on the count: "a, b" makes two left sides and "1"
        // one right side.
        QCOMPARE(lines(read),
                 (QStringList{
                     u"2: ch | Столица Италии? | 1 | Милан, Рим | Рим |  | "_s,
                     u"3: wr | Столица Франции? | 2 |  | Париж |  | "_s,
                     u"4: co | Страны и столицы | 3 |  | Берлин, Мадрид | Германия, Испания | "
                     u"Берлин, Мадрид"_s,
                     u"6! тип «эссе» не известен: напишите «Произвольный ответ», «Выбор ответа» "
                     u"или «Сопоставление»"_s,
                     u"7! верного ответа «c» нет среди вариантов"_s,
                     u"8! у сопоставления в «Вариантах» 2 левых сторон, а в «Верном ответе» 1 "
                     u"правых: нужно поровну, пара за парой"_s,
                 }));
    }

    void exportedDocumentsReadBackTheSameQuestions_data() {
        QTest::addColumn<DocumentFormat>("format");
        QTest::newRow("docx") << DocumentFormat::Word;
        QTest::newRow("odt") << DocumentFormat::OpenDocument;
    }

    void exportedDocumentsReadBackTheSameQuestions() {
        QFETCH(DocumentFormat, format);
        // The texts are chosen to be lost easily on the way: a line break, "&" and "<", an answer
        // with a comma, and points other than the default. In "Соотнесите" the seventh text has
        // the right sides in another order than the fifth, and both orders must survive the trip.
        const QList<NewQuestion> questions{
            question(u"wr"_s, u"Столица Франции?\nОдним словом"_s, u"1"_s, u""_s,
                     u"Париж, Paris"_s),
            question(u"ch"_s, u"Существительные & <теги>"_s, u"2"_s,
                     u"стол, синий, радость, петь"_s, u"стол, радость"_s),
            question(u"co"_s, u"Соотнесите"_s, u"3"_s, u""_s, u"Мадрид, Варшава, Берлин"_s,
                     u"Испания, Польша, Германия"_s, u"Берлин, Мадрид, Варшава"_s),
            question(u"co"_s, u"По порядку"_s, u"1"_s, u""_s, u"1, 2"_s, u"a, b"_s, u"1, 2"_s),
            question(u"ch"_s, u"Пробел "_s, u"1"_s, u" a, b"_s, u"b"_s),
        };
        const QuestionDocument written =
            writeQuestionDocument(u"Столицы «Европы»"_s, questions, format);
        // "Пробел " ends in a space and its first option begins with one; the writer leaves it out
        // and names it in skipped. Only the first four questions are therefore expected back.
        QCOMPARE(written.skipped.size(), 1);
        QCOMPARE(written.skipped.first().question, u"Пробел "_s);
        // The value passed is "9", which none of the questions is worth, so points that did not
        // come from the document itself would show up in the comparison.
        const ReadQuestions back = readDocumentFile(written.bytes, format, u"9"_s);
        QList<NewQuestion> fields;
        for (const DraftQuestion& draft : back.questions)
            fields.append(draft.fields);
        QCOMPARE(back.problems.size(), 0);
        QVERIFY(fields == questions.first(4));
    }

    // A hex escape in a C++ literal takes every hex digit that follows it, so a Latin letter from
    // A to F or a digit right after one would be swallowed; split the literal there.
    void readsSpreadsheetRows_data() {
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<QStringList>("read");
        QTest::newRow("Russian headers, semicolons, quotes across lines")
            << QByteArray("\xEF\xBB\xBFВопрос;Тип;Варианты;Верный ответ;Баллы\r\n"
                          "\"Столица; Италии?\";Выбор ответа;Милан, Рим;Рим;2\r\n"
                          "\"Две\nстроки\";;;\"да \"\"конечно\"\"\";\r\n"
                          "Без ответа;;;;\r\n")
            << QStringList{u"2: ch | Столица; Италии? | 2 | Милан, Рим | Рим |  | "_s,
                           u"3: wr | Две\nстроки | 1 |  | да \"конечно\" |  | "_s,
                           u"5! нет верного ответа в столбце «Верный ответ»"_s};
        // The header names decide which column is which, so the order may differ and missing
        // points give "1". The row is not valid UTF-8, since \xD1 would need a continuation byte
        // after it and \xF2 is not one; the reader has to fall back to the other encoding.
        QTest::newRow("English headers, commas, Windows-1251")
            << QByteArray("Question,Correct answer,Type,Options\n"
                          "\xD1\xF2\xF0\xE0\xED\xFB,\"\xC1\xE5\xF0\xEB\xE8\xED, "
                          "\xCC\xE0\xE4\xF0\xE8\xE4\",co,\"\xC3\xE5\xF0\xEC\xE0\xED\xE8\xFF, "
                          "\xC8\xF1\xEF\xE0\xED\xE8\xFF\"\n")
            << QStringList{u"2: co | Страны | 1 |  | Берлин, Мадрид | Германия, Испания | "
                           u"Берлин, Мадрид"_s};
        QTest::newRow("no header")
            << QByteArray("Столица Италии?;Рим\n")
            << QStringList{u"1! первая строка не называет столбцы: нужны «Вопрос» и «Верный "
                           u"ответ», можно и «Тип», «Варианты», «Баллы»"_s};
    }

    void readsSpreadsheetRows() {
        QFETCH(QByteArray, csv);
        QFETCH(QStringList, read);
        QCOMPARE(lines(readCsvQuestions(csv, u"1"_s)), read);
    }

    void hostileFilesRefused_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("error");
        // A control: the same helpers make a document that reads as one question, so the refusals
        // below come from what each row changes and not from the way the files are built.
        const QByteArray sound = docx(wordXml({{u"Да?"_s, Mark::Numbered}, {u"Ответ: да"_s}}));
        QCOMPARE(readDocumentFile(sound, DocumentFormat::Word, u"1"_s).questions.size(), 1);

        // Starts with the zip signature, so a check of the first four bytes alone would let it
        // through.
        QTest::newRow("not a zip") << QByteArray("PK\x03\x04 not really")
                                   << u"Файл не открывается: это не документ Word или "
                                      u"LibreOffice (не архив zip)."_s;
        // The main part is present and well formed, so the refusal depends on the entry names
        // being checked even for entries that hold no document text.
        QTest::newRow("a path out of the archive")
            << writeZip({{u"word/document.xml"_s, wordXml({})}, {u"../../.bashrc"_s, "x"}})
            << u"Файл не открывается: в архиве документа есть файл с путём «../../.bashrc», "
               u"ведущим за его пределы."_s;
        QTest::newRow("an absolute path")
            << writeZip({{u"word/document.xml"_s, wordXml({})}, {u"/etc/cron.d/x"_s, "x"}})
            << u"Файл не открывается: в архиве документа есть файл с путём «/etc/cron.d/x», "
               u"ведущим за его пределы."_s;
        // 40 MiB of zeros pack into some 40 KiB.
        QTest::newRow("a zip bomb")
            << writeZip({{u"word/document.xml"_s, QByteArray(40 << 20, ' ')}})
            << u"Файл не открывается: его часть «word/document.xml» распаковывается больше чем "
               u"в 32 МиБ (так бывает у «zip-бомбы»)."_s;
        // Each entity repeats the one before ten times: a is 10 characters, b 100, c 1,000 and d
        // 10,000, so the eight references would expand to 80,000 characters. The expected outcome
        // is the message for unreadable XML, not that text.
        QTest::newRow("billion laughs")
            << docx(
                   "<?xml version=\"1.0\"?>\n"
                   "<!DOCTYPE w [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n"
                   "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>\n"
                   "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>\n"
                   "<w:p><w:r><w:t>&d;&d;&d;&d;&d;&d;&d;&d;</w:t></w:r></w:p></w:body></w:document>\n")
            << u"Файл не открывается: документ Word повреждён (его XML не читается)."_s;
        QTest::newRow("no body")
            << writeZip({{u"[Content_Types].xml"_s, "<Types/>"}})
            << u"Файл не открывается: в документе нет части «word/document.xml»."_s;
        // One byte over the limit, and not a zip either. The size message is expected, so the size
        // has to be checked before the archive is opened.
        QTest::newRow("past the file limit") << QByteArray(documentFileLimit + 1, 'P')
                                             << u"Файл не открывается: он больше 50 МиБ."_s;
    }

    void hostileFilesRefused() {
        QFETCH(QByteArray, file);
        QFETCH(QString, error);
        const ReadQuestions read = readDocumentFile(file, DocumentFormat::Word, u"1"_s);
        QVERIFY(read.questions.isEmpty());
        // Place 0 marks a problem of the whole file, since paragraphs and rows count from 1. The
        // list must hold this one line, so a refused file gives exactly one message.
        QCOMPARE(lines(read), QStringList{u"0! "_s + error});
    }
};

QTEST_GUILESS_MAIN(DocumentImportTest)
#include "test_document_import.moc"
