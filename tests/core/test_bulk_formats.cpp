// GIFT and Aiken text to the add-question form's seven texts, GIFT written and read back,
// and the zachet JSON file of tests written, read back and refused when it is not sound.
#include "bulk_formats.h"
#include "question_samples.h"
#include "test_archive.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Test data columns store their values as QVariant, which needs the type known to Qt's meta-type
// system. The macro specialises a template, so it has to stand at global scope and not in the
// namespace below.
Q_DECLARE_METATYPE(QuestionTextFormat)

namespace {

// One line per question, so that a failing comparison shows which text differs.
QStringList lines(const QList<NewQuestion>& questions) {
    // An empty text still keeps its place between two separators, so a value that slid into the
    // neighbouring field gives a different line.
    QStringList result;
    for (const NewQuestion& q : questions)
        result.append(QStringList{q.type, q.question, q.score, q.answers, q.correctAnswer,
                                  q.comparable, q.comparableTo}
                          .join(u" | "_s));
    return result;
}

// Sets the line number beside the reason, so a right message reported at the wrong line fails as
// well.
QStringList lines(const QList<TextProblem>& problems) {
    QStringList result;
    for (const TextProblem& problem : problems)
        result.append(QString::number(problem.line) + u": "_s + problem.reason);
    return result;
}

// The demo data's questions, as the server gives them to a client.
QList<NewQuestion> demoQuestions() {
    // In a "co" question the third list pairs with the correct answers by position, and the fourth
    // holds the same answers in another order: "x + 2 = 5" goes with 3, "3x = 12" with 4 and "x -
    // 7 = 0" with 7, shown as "7, 3, 4". Both orders must survive a round trip. The equations also
    // bring "=" into texts where GIFT gives it a meaning.
    return {
        question(u"wr"_s, u"Какой город является столицей Франции?"_s, u"1"_s, u""_s, u"Париж"_s),
        question(u"ch"_s, u"Выберите столицу Италии"_s, u"2"_s, u"Милан, Рим, Неаполь, Турин"_s,
                 u"Рим"_s),
        question(u"co"_s, u"Соотнесите страну и её столицу"_s, u"3"_s, u""_s,
                 u"Берлин, Мадрид, Варшава"_s, u"Германия, Испания, Польша"_s,
                 u"Мадрид, Варшава, Берлин"_s),
        question(u"ch"_s, u"Какое из слов является наречием?"_s, u"1"_s,
                 u"быстрый, быстро, бежать, бег"_s, u"быстро"_s),
        question(u"wr"_s, u"Как называется часть речи, которая обозначает действие предмета?"_s,
                 u"1"_s, u""_s, u"глагол"_s),
        question(u"ch"_s, u"Выберите все имена существительные"_s, u"2"_s,
                 u"стол, синий, радость, петь"_s, u"стол, радость"_s),
        question(u"co"_s, u"Соотнесите слово и часть речи"_s, u"3"_s, u""_s,
                 u"существительное, прилагательное, глагол"_s, u"дом, красивый, читать"_s,
                 u"глагол, существительное, прилагательное"_s),
        question(u"wr"_s, u"Решите уравнение 2x + 6 = 0"_s, u"2"_s, u""_s, u"-3"_s),
        question(u"ch"_s, u"Сколько корней имеет уравнение 0x = 5?"_s, u"1"_s,
                 u"ни одного, один, два, бесконечно много"_s, u"ни одного"_s),
        question(u"co"_s, u"Соотнесите уравнение и его корень"_s, u"3"_s, u""_s, u"3, 4, 7"_s,
                 u"x + 2 = 5, 3x = 12, x - 7 = 0"_s, u"7, 3, 4"_s),
        question(u"ch"_s, u"В какой природной зоне живёт белый медведь?"_s, u"1"_s,
                 u"тундра, арктическая пустыня, тайга, степь"_s, u"арктическая пустыня"_s),
        question(u"wr"_s, u"Какая природная зона занимает в России наибольшую площадь?"_s, u"1"_s,
                 u""_s, u"тайга"_s),
        question(u"co"_s, u"Соотнесите животное и природную зону"_s, u"3"_s, u""_s,
                 u"пустыня, тайга, степь"_s, u"верблюд, лось, сайгак"_s,
                 u"тайга, степь, пустыня"_s),
    };
}

// Only the table name varies. The score texts all differ, so two swapped keys in a written file
// would show when it is read back.
Test test(const QString& tableName) {
    return Test{.testName = u"столицы «Европы»"_s,
                .tableName = tableName,
                .score5 = u"6"_s,
                .score4 = u"5"_s,
                .score3 = u"3"_s,
                .score2 = u"0"_s,
                .classNumber = u"5А"_s,
                .author = u"иванова мария петровна"_s};
}

} // namespace

class BulkFormatsTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A problem stands for a question that was refused and is missing from the result; a warning
    // belongs to a question that was still read but lost something. Line numbers count from 1 over
    // the whole text, blank lines included.
    void readsQuestionText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QuestionTextFormat>("format");
        QTest::addColumn<QList<NewQuestion>>("questions");
        QTest::addColumn<QList<TextProblem>>("problems");
        QTest::addColumn<QList<TextProblem>>("warnings");
        const auto gift = QuestionTextFormat::Gift;
        const auto automatic = QuestionTextFormat::Automatic;
        const auto aiken = QuestionTextFormat::Aiken;
        using Problems = QList<TextProblem>;

        // The signs decide the type: any "~" makes a choice, "=" alone a written answer, and "="
        // with arrows a matching. Several "=" among wrong options give a choice with several right
        // answers. For a matching, the right-hand sides fill both the correct answers and the list
        // to match against, in the same order.
        QTest::newRow("gift choice, several right answers, the three kinds")
            << u"Выберите столицу Италии {~Милан =Рим ~Неаполь}\n"
               "\n"
               "Выберите существительные {=стол ~синий =радость}\n"
               "\n"
               "Столица Франции? {=Париж =Paris}\n"
               "\n"
               "Соотнесите {=Германия -> Берлин =Испания->Мадрид}\n"_s
            << gift
            << QList<NewQuestion>{question(u"ch"_s, u"Выберите столицу Италии"_s, u"1"_s,
                                           u"Милан, Рим, Неаполь"_s, u"Рим"_s),
                                  question(u"ch"_s, u"Выберите существительные"_s, u"1"_s,
                                           u"стол, синий, радость"_s, u"стол, радость"_s),
                                  question(u"wr"_s, u"Столица Франции?"_s, u"1"_s, u""_s,
                                           u"Париж, Paris"_s),
                                  question(u"co"_s, u"Соотнесите"_s, u"1"_s, u""_s,
                                           u"Берлин, Мадрид"_s, u"Германия, Испания"_s,
                                           u"Берлин, Мадрид"_s)}
            << Problems{} << Problems{};

        // The title, the category and the comment inside the braces vanish, and the two lines of
        // the first question join with one space. The score comment overrides the default of 1 for
        // the question after it. A backslash before a character with no special meaning stays, so
        // "\?" is kept whole, while "\n" becomes a line break and a doubled backslash a single
        // one.
        QTest::newRow("gift titles, comments, escapes, lines of one question, categories")
            << u"// Дроби, 5 класс\n"
               "$CATEGORY: $course$/Дроби\n"
               "\n"
               "::Дроби\\:1::Что больше\\: 1/2\n"
               "   или 1/3?\n"
               "{\n"
               "  =1/2\n"
               "  // неверные:\n"
               "  ~1/3\n"
               "  ~\\{равны\\} \\~ \\= \\#\n"
               "}\n"
               "\n\n"
               "// zachet-score: 4\n"
               "Где ошибка\\? {=a\\\\b ~c\\nd}\n"_s
            << gift
            << QList<NewQuestion>{question(u"ch"_s, u"Что больше: 1/2 или 1/3?"_s, u"1"_s,
                                           u"1/2, 1/3, {равны} ~ = #"_s, u"1/2"_s),
                                  question(u"ch"_s, u"Где ошибка\\?"_s, u"4"_s, u"a\\b, c\nd"_s,
                                           u"a\\b"_s)}
            << Problems{} << Problems{};

        QTest::newRow("gift item holding the list separator refused on its line")
            << u"Где Москва?\n{=Москва, Россия ~Париж}\n\nВерно? {=да ~нет}"_s << gift
            << QList<NewQuestion>{question(u"ch"_s, u"Верно?"_s, u"1"_s, u"да, нет"_s, u"да"_s)}
            << Problems{{2, u"«Москва, Россия» содержит «, » и стал бы пунктами «Москва» и "
                            u"«Россия»: запятая с пробелом разделяет пункты списка. Уберите "
                            u"пробел после запятой или замените запятую другим знаком"_s}}
            << Problems{};

        // Lost feedback does not stop a question. There is one warning for the general feedback,
        // which comes first, and one for each option that had its own.
        QTest::newRow("gift feedback dropped with a warning")
            << u"Да? {=да#Верно! ~нет#Нет ####Общий отзыв}"_s << gift
            << QList<NewQuestion>{question(u"ch"_s, u"Да?"_s, u"1"_s, u"да, нет"_s, u"да"_s)}
            << Problems{}
            << Problems{{1, u"общий отзыв после «####» не переносится"_s},
                        {1, u"отзыв после «#» не переносится"_s},
                        {1, u"отзыв после «#» не переносится"_s}};

        // Markers may stand before the question and before each option, and each governs its own
        // text. Tags are removed, the non-breaking space entity becomes a plain space and "&amp;"
        // an ampersand. The tabs around the options are trimmed.
        QTest::newRow("gift as Moodle writes it: format markers, HTML, entities")
            << u"// question: 12  name: Q1\n"
               "::Q1::[html]<p>The sun rises in <b>which</b>&nbsp;direction?</p>{\n"
               "\t=[plain]east\n"
               "\t~[html]<i>west</i> &amp; north\n"
               "}\n"_s
            << gift
            << QList<NewQuestion>{question(u"ch"_s, u"The sun rises in which direction?"_s, u"1"_s,
                                           u"east, west & north"_s, u"east"_s)}
            << Problems{} << Problems{};

        // In HTML, paragraphs and breaks turn into line breaks, so one question of two paragraphs
        // and a break gives three lines. Markdown loses its asterisks, and the moodle marker has
        // its tags removed as HTML does.
        QTest::newRow("gift html paragraphs and breaks are lines, markdown and moodle read")
            << u"[html]<p>Первая строка</p><p>вторая<br>третья</p>{=да}\n"
               "\n"
               "[markdown]**Жирный** и *наклонный*{=да}\n"
               "\n"
               "[moodle]С <b>тегом</b>{=да}"_s
            << gift
            << QList<NewQuestion>{question(u"wr"_s, u"Первая строка\nвторая\nтретья"_s, u"1"_s,
                                           u""_s, u"да"_s),
                                  question(u"wr"_s, u"Жирный и наклонный"_s, u"1"_s, u""_s,
                                           u"да"_s),
                                  question(u"wr"_s, u"С тегом"_s, u"1"_s, u""_s, u"да"_s)}
            << Problems{} << Problems{};

        // Where a weight is given it outranks the sign: "~%50%2" is right in spite of its tilde,
        // and "=%0%c" is wrong in spite of its equals sign. The sizes of the shares are not kept,
        // so 2 and 3 come out simply as right.
        QTest::newRow("gift weights: positive right, zero and negative wrong")
            << u"Простые числа {~%50%2 ~%50%3 ~%-100%4 ~%0%6}\n"
               "\n"
               "Одно {~%100%a ~b =%0%c}"_s
            << gift
            << QList<NewQuestion>{question(u"ch"_s, u"Простые числа"_s, u"1"_s, u"2, 3, 4, 6"_s,
                                           u"2, 3"_s),
                                  question(u"ch"_s, u"Одно"_s, u"1"_s, u"a, b, c"_s, u"a"_s)}
            << Problems{} << Problems{};

        // A share of 50 % is accepted in a choice, where it marks one of several right options. In
        // a written answer it would mean half credit, which cannot be expressed, so the question
        // is refused although its other answer carries 100 %.
        QTest::newRow("gift weight that is no number, partial credit of a free answer")
            << u"Вес {~%много%a =b}\n"
               "\n"
               "Столица? {=%100%Париж =%50%Лион}"_s
            << gift << QList<NewQuestion>{}
            << Problems{{1, u"вес ответа пишется числом между знаками «%», например "
                            u"«~%50%ответ»"_s},
                        {3, u"частичный балл 50 % у ответа «Лион» не переносится: ответ "
                            u"засчитывается целиком или не засчитывается — уберите вес или сам "
                            u"ответ"_s}}
            << Problems{};

        // True and false become a choice between two fixed options. Short and long forms are read
        // in either case, as T, FALSE and true show. The last question has two pieces of feedback
        // after one answer but gets a single warning.
        QTest::newRow("gift true or false, with feedback")
            << u"Земля круглая. {T}\n\nЗемля плоская. {FALSE#Нет, круглая}\n\nДа? {true#a#b}"_s
            << gift
            << QList<NewQuestion>{question(u"ch"_s, u"Земля круглая."_s, u"1"_s,
                                           u"Верно, Неверно"_s, u"Верно"_s),
                                  question(u"ch"_s, u"Земля плоская."_s, u"1"_s,
                                           u"Верно, Неверно"_s, u"Неверно"_s),
                                  question(u"ch"_s, u"Да?"_s, u"1"_s, u"Верно, Неверно"_s,
                                           u"Верно"_s)}
            << Problems{}
            << Problems{{3, u"отзыв после «#» не переносится"_s},
                        {5, u"отзыв после «#» не переносится"_s}};

        // Answers are compared as text, so a fraction is listed with a comma and with a point, and
        // "3.1415" gives two accepted answers. A whole number needs only one form. The comma in
        // "-2,5" has no space after it and so does not split the list. A tolerance of zero asks
        // for an exact match and is simply dropped.
        QTest::newRow("gift exact numbers written both ways")
            << u"Пи? {#3.1415}\n\n2+2? {#4}\n\nКорни? {#=2 =-2,5:0}"_s << gift
            << QList<NewQuestion>{question(u"wr"_s, u"Пи?"_s, u"1"_s, u""_s, u"3,1415, 3.1415"_s),
                                  question(u"wr"_s, u"2+2?"_s, u"1"_s, u""_s, u"4"_s),
                                  question(u"wr"_s, u"Корни?"_s, u"1"_s, u""_s, u"2, -2,5, -2.5"_s)}
            << Problems{} << Problems{};

        // Unlike the zero tolerance above, 0.01 would widen what counts as right, and so would a
        // range, and exact comparison can express neither. The messages quote the offending piece
        // as it was written.
        QTest::newRow("gift tolerance, range and a word in a number refused")
            << u"Пи? {#3.14:0.01}\n\nОт 1 до 5 {#1..5}\n\nЧисло? {#пять}"_s << gift
            << QList<NewQuestion>{}
            << Problems{{1, u"допуск «:0.01» не переносится: ответ сверяется точно, перечислите "
                            u"верные числа, например «{#=3.14 =3.15}»"_s},
                        {3, u"диапазон «1..5» не переносится: перечислите верные числа, например "
                            u"«{#=1 =2 =3}»"_s},
                        {5, u"«пять» не число: в «{#…}» пишется число, например «{#3.14}»"_s}}
            << Problems{};

        // Text after the closing brace makes it a missing-word question, and five underscores mark
        // where the braces stood. The full stop right after the brace stays attached to the blank.
        // The type still follows the signs: choice in the first, written answer in the second.
        QTest::newRow("gift missing word: the blank where the answers stood")
            << u"Москва — столица {~Франции =России}.\n\nНебо {=синее} летом."_s << gift
            << QList<NewQuestion>{question(u"ch"_s, u"Москва — столица _____."_s, u"1"_s,
                                           u"Франции, России"_s, u"России"_s),
                                  question(u"wr"_s, u"Небо _____ летом."_s, u"1"_s, u""_s,
                                           u"синее"_s)}
            << Problems{} << Problems{};

        // An arrow makes a pair only in a question without wrong options. The "~" here settles it
        // as a choice, so both arrows stay in the text.
        QTest::newRow("gift arrow in a choice's option is text")
            << u"Где поля? {=Файл -> Параметры ~Правка -> Вставка}"_s << gift
            << QList<NewQuestion>{question(u"ch"_s, u"Где поля?"_s, u"1"_s,
                                           u"Файл -> Параметры, Правка -> Вставка"_s,
                                           u"Файл -> Параметры"_s)}
            << Problems{} << Problems{};

        // Each question is judged by itself: two are refused, and the third after them is still
        // read. The second problem is reported at the line of its question, and neither of its two
        // blanks is kept.
        QTest::newRow("gift essay and two blanks refused, the others read")
            << u"Опишите осень. {}\n"
               "\n"
               "Два {=a} пропуска {=b}\n"
               "\n"
               "Верно? {=да ~нет}"_s
            << gift
            << QList<NewQuestion>{question(u"ch"_s, u"Верно?"_s, u"1"_s, u"да, нет"_s, u"да"_s)}
            << Problems{{1, u"эссе (пустые скобки {}) не переносится: впишите верный ответ, "
                            u"например «{=ответ}»"_s},
                        {3, u"в вопросе можно оставить только один пропуск {…}: разделите его "
                            u"на несколько вопросов"_s}}
            << Problems{};

        QTest::newRow("gift broken, each with its line")
            << u"Первый {=a ~b\n"
               "\n"
               "Без ответов\n"
               "\n"
               "Нет верного {~a ~b}\n"
               "\n"
               "Сопоставьте {\n"
               "=a -> 1\n"
               "=b}\n"
               "\n"
               "{=a}\n"
               "\n"
               "Лишнее {x =a}"_s
            << gift << QList<NewQuestion>{}
            << Problems{{1, u"фигурная скобка «{» не закрыта: допишите «}»"_s},
                        {3, u"нет ответов в фигурных скобках: допишите их, например "
                            u"«{=верный ~неверный}»"_s},
                        {5, u"нет верного ответа: отметьте его знаком «=» или положительным "
                            u"весом «~%50%…»"_s},
                        {9, u"в сопоставлении каждая пара пишется «=слева -> справа»"_s},
                        {11, u"нет текста вопроса: напишите его перед «{»"_s},
                        {13, u"перед вариантом нужен знак «=» (верный) или «~» (неверный)"_s}}
            << Problems{};

        QTest::newRow("aiken, Latin and Cyrillic letters, no blank line needed")
            << u"Столица Италии?\r\n"
               "A. Милан\r\n"
               "B) Рим\r\n"
               "ANSWER: B\r\n"
               "Какое слово — наречие?\r\n"
               "А) быстрый\r\n"
               "Б) быстро\r\n"
               "ANSWER: Б\r\n"
               "Какое слово — наречие?\r\n"
               "А) быстрый\r\n"
               "Б) быстро, ловко\r\n"
               "ANSWER: Б\r\n"_s
            << automatic
            << QList<NewQuestion>{question(u"ch"_s, u"Столица Италии?"_s, u"1"_s, u"Милан, Рим"_s,
                                           u"Рим"_s),
                                  question(u"ch"_s, u"Какое слово — наречие?"_s, u"1"_s,
                                           u"быстрый, быстро"_s, u"быстро"_s)}
            << Problems{{11, u"«быстро, ловко» содержит «, » и стал бы пунктами «быстро» и "
                             u"«ловко»: запятая с пробелом разделяет пункты списка. Уберите "
                             u"пробел после запятой или замените запятую другим знаком"_s}}
            << Problems{};

        QTest::newRow("aiken broken, each with its line, the next question read")
            << u"Без ответа\n"
               "A. да\n"
               "\n"
               "Не тот вариант\n"
               "A. да\n"
               "B. нет\n"
               "ANSWER: C\n"
               "\n"
               "Лишняя строка\n"
               "A. да\n"
               "просто текст\n"
               "ANSWER: A\n"
               "Верно?\n"
               "A. да\n"
               "B. нет\n"
               "ANSWER: A\n"
               "ANSWER: A"_s
            << aiken
            << QList<NewQuestion>{question(u"ch"_s, u"Верно?"_s, u"1"_s, u"да, нет"_s, u"да"_s)}
            << Problems{{1, u"вопрос не закончен строкой «ANSWER: …»"_s},
                        {7, u"в ответе указан вариант «C», которого нет"_s},
                        {11, u"после вариантов ожидалась строка «ANSWER: …»"_s},
                        {17, u"строка «ANSWER» без вопроса"_s}}
            << Problems{};
    }

    void readsQuestionText() {
        QFETCH(QString, text);
        QFETCH(QuestionTextFormat, format);
        QFETCH(QList<NewQuestion>, questions);
        QFETCH(QList<TextProblem>, problems);
        QFETCH(QList<TextProblem>, warnings);
        // The last argument is the score for questions that state none, which is why almost every
        // expected question has "1".
        const ReadQuestions read = readQuestionText(text, format, u"1"_s);
        // Fields and warnings are gathered from the drafts into two flat lists. A warning can then
        // be traced to its question only by its line number.
        QList<NewQuestion> fields;
        QList<TextProblem> warned;
        for (const DraftQuestion& draft : read.questions) {
            fields.append(draft.fields);
            warned.append(draft.warnings);
        }
        QCOMPARE(lines(fields), lines(questions));
        QCOMPARE(lines(read.problems), lines(problems));
        QCOMPARE(lines(warned), lines(warnings));
    }

    void detectsTheFormat() {
        QCOMPARE(detectQuestionFormat(u"Да?\nA. да\nANSWER: A"_s), QuestionTextFormat::Aiken);
        // Braces outweigh the word ANSWER, even at the start of a line.
        QCOMPARE(detectQuestionFormat(u"ANSWER: A? {=да}"_s), QuestionTextFormat::Gift);
        // Escaped braces are plain text and do not speak for GIFT, so the ANSWER line decides.
        QCOMPARE(detectQuestionFormat(u"Да\\{\\}?\nA. да\nANSWER: A"_s), QuestionTextFormat::Aiken);
        // With no sign of either format the text is taken as GIFT, and its reader then reports
        // what is missing.
        QCOMPARE(detectQuestionFormat(u"просто текст"_s), QuestionTextFormat::Gift);
        // The result names the format that was found, so a caller who asked for automatic reading
        // can tell which one was used.
        QCOMPARE(readQuestionText(u"Да?\nA. да\nANSWER: A"_s, QuestionTextFormat::Automatic, u"1"_s)
                     .format,
                 QuestionTextFormat::Aiken);
    }

    void giftWrittenReadsBackTheSameQuestions() {
        QList<NewQuestion> questions = demoQuestions();
        // And the characters GIFT gives a meaning to, in every field.
        questions.append(question(u"ch"_s, u"::Знаки:: {x} = ~y #z \\ a->b\nвторая строка"_s,
                                  u"1"_s, u"a=b, ~c, {d}, e#f, g:h\\"_s, u"~c, g:h\\"_s));
        // A text that begins like a comment and items with an arrow, a colon and an equals sign
        // must come back as text. The list to match against is not a reordering of the correct
        // answers, so it cannot be worked out from the pairs and has to be carried separately.
        questions.append(question(u"co"_s, u"// не комментарий"_s, u"5"_s, u""_s, u"1->2, :"_s,
                                  u"a=b, c"_s, u"пусто"_s));
        // Begins like a category line, and its score is empty. That emptiness must be written down
        // too, or the reader would put its default there.
        questions.append(question(u"wr"_s, u"$CATEGORY: нет"_s, u""_s, u""_s, u"один"_s));
        // With no wrong option, plain "=" signs would read back as a written answer. The weighted
        // "~" form keeps it a choice.
        questions.append(question(u"ch"_s, u"Все верны"_s, u"1"_s, u"a, b, c"_s, u"a, b, c"_s));
        const GiftText gift = writeGift(questions);
        // Several right options as Moodle writes them: shares of the credit, wrong ones off.
        QVERIFY(gift.text.contains(u"{~%50%стол ~%-100%синий ~%50%радость ~%-100%петь}"_s));
        QVERIFY(gift.text.contains(u"{~%33.33333%a ~%33.33333%b ~%33.33333%c}"_s));
        // Compares the first skipped text with an empty one instead of checking a count, so that a
        // failure names the question that was left out.
        QCOMPARE(gift.skipped.size() ? gift.skipped.first().question : QString(), QString());
        // No question here is worth 9, so a score lost in writing would come back as 9 and show.
        // Automatic detection is used so that the written text must also be recognisable as GIFT.
        const ReadQuestions back =
            readQuestionText(gift.text, QuestionTextFormat::Automatic, u"9"_s);
        QCOMPARE(lines(back.problems), QStringList{});
        QList<NewQuestion> fields;
        for (const DraftQuestion& draft : back.questions)
            fields.append(draft.fields);
        QCOMPARE(lines(fields), lines(questions));
    }

    void giftLeavesOutWhatItCannotCarry() {
        // Four questions that do not fit and one that does: an unknown type, two correct answers
        // against one item to match, a written answer that has options, and a text that begins
        // with a space. The sound one comes last, to show that skipping does not stop the writing.
        const QList<NewQuestion> questions{
            question(u"xx"_s, u"Свой тип"_s, u"1"_s, u"a"_s, u"a"_s),
            question(u"co"_s, u"Неровно"_s, u"1"_s, u""_s, u"1, 2"_s, u"a"_s, u"1, 2"_s),
            question(u"wr"_s, u"С вариантами"_s, u"1"_s, u"a, b"_s, u"a"_s),
            question(u"ch"_s, u" пробел"_s, u"1"_s, u"a, b"_s, u"a"_s),
            question(u"ch"_s, u"Годится"_s, u"1"_s, u"a, b"_s, u"b"_s),
        };
        const GiftText gift = writeGift(questions);
        QStringList skipped;
        for (const SkippedQuestion& question : gift.skipped)
            skipped.append(question.question);
        // Skipped questions keep their order, and their texts are given unchanged, with the
        // leading space still in place.
        QCOMPARE(skipped,
                 (QStringList{u"Свой тип"_s, u"Неровно"_s, u"С вариантами"_s, u" пробел"_s}));
        QCOMPARE(gift.skipped.first().reason, u"тип «xx» в GIFT не записывается"_s);
        // The skipped questions leave no trace in the text. The score stands in a comment above
        // its question, in the form the reader takes it from.
        QCOMPARE(gift.text, u"// zachet-score: 1\nГодится {~a =b}\n"_s);
    }

    void archiveReadsBackEqual() {
        // The archive is not bound by GIFT's limits: an unknown type, list texts made of
        // separators alone, quotes, a line break and a backslash all pass, and so do a test
        // without questions and one with blank fields. The first three demo questions include a
        // matching, whose correct answers are looked for in the bytes below.
        const QList<ArchivedTest> tests{
            {test(u"geo_5a"_s), demoQuestions().mid(0, 3)},
            {test(u"пусто"_s), {}},
            {Test{}, {question(u"zz"_s, u"Текст \"в кавычках\"\n\\"_s, u""_s, u", , "_s, u""_s)}},
        };
        const QByteArray bytes = writeTestArchive(tests);
        const TestArchiveReading reading = readTestArchive(bytes);
        QCOMPARE(reading.error, QString());
        // QString treats a null and an empty text as equal, so the blank Test and the omitted
        // arguments compare equal to the empty texts read back.
        QVERIFY(reading.tests == tests);
        // The keys of the server's answers, so that the file can be read without zachet.
        for (const char* key :
             {"\"format\": \"zachet-tests\"", "\"version\": 1", "\"score_for_5\": \"6\"",
              "\"class\": \"5А\"", "\"correctAnswer\": \"Берлин, Мадрид, Варшава\""})
            QVERIFY2(bytes.contains(key), key);
    }

    void badArchiveRefused_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        // Written without spaces, because the rows below break single fields by replacing exact
        // byte sequences; any change in spacing here would leave those replacements without
        // effect.
        const QByteArray test =
            R"({"testName":"т","tableName":"t","score_for_5":"5","score_for_4":"4",)"
            R"("score_for_3":"3","score_for_2":"2","class":"5А","author":"я"})";
        const QByteArray question =
            R"({"type":"wr","question":"q","score":"1","answers":"","correctAnswer":"a",)"
            R"("comparable":"","comparableTo":""})";
        // The version and the tests are inserted as raw JSON, so a row can pass a value of the
        // wrong kind, such as "1" in quotes or an object in place of the list.
        const auto file = [&](const QByteArray& version, const QByteArray& tests) -> QByteArray {
            return R"({"format":"zachet-tests","version":)" + version + R"(,"tests":)" + tests +
                   '}';
        };
        const QByteArray sound =
            file("1", "[{\"test\":" + test + ",\"questions\":[" + question + "]}]");
        // The unbroken file must be accepted first. Only then does a refusal further down show
        // that the one change in that row caused it.
        QVERIFY(readTestArchive(sound).error.isEmpty());

        // The text is ten characters long, so the error is placed at the eleventh, just past its
        // end: characters are counted from 1.
        QTest::newRow("not JSON") << QByteArray("{\"format\":")
                                  << u"Файл не подходит: это не JSON (ошибка у символа 11)."_s;
        QTest::newRow("another format")
            << QByteArray(R"({"format":"moodle","version":1,"tests":[]})")
            << u"Файл не подходит: это не файл тестов zachet: нет отметки «\"format\": "
               u"\"zachet-tests\"»."_s;
        QTest::newRow("a newer version")
            << file("2", "[]")
            << u"Файл не подходит: он записан в формате версии 2, а эта версия zachet читает "
               u"только формат версии 1."_s;
        QTest::newRow("version as text")
            << file("\"1\"", "[]")
            << u"Файл не подходит: нет номера версии формата (целое число от 1)."_s;
        QTest::newRow("tests not a list")
            << file("1", "{}") << u"Файл не подходит: файл: нет списка «tests»."_s;
        // replace changes the array it is called on, so each row works on its own copy of the
        // sound file.
        QTest::newRow("a number where a text is")
            << QByteArray(sound).replace("\"score_for_4\":\"4\"", "\"score_for_4\":4")
            << u"Файл не подходит: тест 1: поле «score_for_4» не текст."_s;
        // Tests and questions are counted from 1 in these messages. The first question is sound
        // and the second lacks its score, so the place named is test 1, question 2.
        QTest::newRow("a question's key missing")
            << file("1", "[{\"test\":" + test + ",\"questions\":[" + question + "," +
                             QByteArray(question).replace("\"score\":\"1\",", "") + "]}]")
            << u"Файл не подходит: тест 1, вопрос 2: нет поля «score»."_s;
        // A null is refused and not taken for an empty text. The closing quote in the pattern
        // keeps it from matching the key comparableTo.
        QTest::newRow("a null list text")
            << QByteArray(sound).replace("\"comparable\":\"\"", "\"comparable\":null")
            << u"Файл не подходит: тест 1, вопрос 1: поле «comparable» не текст."_s;
    }

    void badArchiveRefused() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        const TestArchiveReading reading = readTestArchive(bytes);
        QCOMPARE(reading.error, error);
        // Reading is all or nothing: even where the first question was sound, a refused file gives
        // no tests, so a caller cannot import half of it.
        QVERIFY(reading.tests.isEmpty());
    }
};

QTEST_GUILESS_MAIN(BulkFormatsTest)
#include "test_bulk_formats.moc"
