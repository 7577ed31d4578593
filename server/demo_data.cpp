/*
 * Builds a small set of tests, their questions and grades, and stores it through Storage.
 * fillDemoData asks first whether the storage is empty and writes only then: each test is followed
 * by its questions, and the grades come last. The literals are tied together by text alone:
 * questions reach their test through its tableName, while grade rows repeat a test's title and
 * class, so a rename has to be made in both places.
 */
#include "demo_data.h"

#include "storage.h"

using namespace Qt::StringLiterals;

namespace {

// Keeps a test and its questions together, since the question literals do not say which test they
// belong to; fillDemoData passes tableName beside them.
struct DemoTest {
    TestRecord test;
    QList<QuestionRecord> questions;
};

// Texts as the client sends them: its forms lower-case everything but the class and the question.
QList<DemoTest> demoTests() {
    // The first number of a test is the sum of its questions' third texts, 1 + 2 + 3 = 6 for the
    // capitals, so the two change together. In a "co" question the fifth text lists the right
    // partners in the order of the sixth, and the seventh holds the same partners shuffled: Берлин
    // goes with Германия, though Мадрид comes first in the seventh.
    return {
        {{u"столицы европы"_s, u"geo_capitals_5a"_s, u"иванова мария петровна"_s, u"6"_s, u"5"_s,
          u"3"_s, u"0"_s, u"5А"_s},
         {
             {u"wr"_s, u"Какой город является столицей Франции?"_s, u"1"_s, u""_s, u"Париж"_s,
              u""_s, u""_s},
             {u"ch"_s, u"Выберите столицу Италии"_s, u"2"_s, u"Милан, Рим, Неаполь, Турин"_s,
              u"Рим"_s, u""_s, u""_s},
             {u"co"_s, u"Соотнесите страну и её столицу"_s, u"3"_s, u""_s,
              u"Берлин, Мадрид, Варшава"_s, u"Германия, Испания, Польша"_s,
              u"Мадрид, Варшава, Берлин"_s},
         }},
        {{u"части речи"_s, u"rus_parts_7b"_s, u"петрова анна сергеевна"_s, u"7"_s, u"5"_s, u"4"_s,
          u"0"_s, u"7Б"_s},
         {
             {u"ch"_s, u"Какое из слов является наречием?"_s, u"1"_s,
              u"быстрый, быстро, бежать, бег"_s, u"быстро"_s, u""_s, u""_s},
             {u"wr"_s, u"Как называется часть речи, которая обозначает действие предмета?"_s,
              u"1"_s, u""_s, u"глагол"_s, u""_s, u""_s},
             {u"ch"_s, u"Выберите все имена существительные"_s, u"2"_s,
              u"стол, синий, радость, петь"_s, u"стол, радость"_s, u""_s, u""_s},
             {u"co"_s, u"Соотнесите слово и часть речи"_s, u"3"_s, u""_s,
              u"существительное, прилагательное, глагол"_s, u"дом, красивый, читать"_s,
              u"глагол, существительное, прилагательное"_s},
         }},
        {{u"линейные уравнения"_s, u"alg_linear_9v"_s, u"смирнов олег викторович"_s, u"6"_s, u"4"_s,
          u"3"_s, u"0"_s, u"9В"_s},
         {
             {u"wr"_s, u"Решите уравнение 2x + 6 = 0"_s, u"2"_s, u""_s, u"-3"_s, u""_s, u""_s},
             {u"ch"_s, u"Сколько корней имеет уравнение 0x = 5?"_s, u"1"_s,
              u"ни одного, один, два, бесконечно много"_s, u"ни одного"_s, u""_s, u""_s},
             {u"co"_s, u"Соотнесите уравнение и его корень"_s, u"3"_s, u""_s, u"3, 4, 7"_s,
              u"x + 2 = 5, 3x = 12, x - 7 = 0"_s, u"7, 3, 4"_s},
         }},
        {{u"природные зоны россии"_s, u"nature_zones_5a"_s, u"иванова мария петровна"_s, u"5"_s,
          u"4"_s, u"3"_s, u"0"_s, u"5А"_s},
         {
             {u"ch"_s, u"В какой природной зоне живёт белый медведь?"_s, u"1"_s,
              u"тундра, арктическая пустыня, тайга, степь"_s, u"арктическая пустыня"_s, u""_s,
              u""_s},
             {u"wr"_s, u"Какая природная зона занимает в России наибольшую площадь?"_s, u"1"_s,
              u""_s, u"тайга"_s, u""_s, u""_s},
             {u"co"_s, u"Соотнесите животное и природную зону"_s, u"3"_s, u""_s,
              u"пустыня, тайга, степь"_s, u"верблюд, лось, сайгак"_s, u"тайга, степь, пустыня"_s},
         }},
    };
}

QList<GradeRow> demoGrades() {
    // Class and title match a test above letter for letter, lower case included.
    return {
        {u"Алексей Смирнов"_s, u"5А"_s, u"столицы европы"_s, u"5"_s},
        {u"Мария Кузнецова"_s, u"5А"_s, u"столицы европы"_s, u"4"_s},
        {u"Дмитрий Попов"_s, u"5А"_s, u"столицы европы"_s, u"3"_s},
        {u"Алексей Смирнов"_s, u"5А"_s, u"природные зоны россии"_s, u"4"_s},
        {u"Мария Кузнецова"_s, u"5А"_s, u"природные зоны россии"_s, u"5"_s},
        {u"Анна Волкова"_s, u"7Б"_s, u"части речи"_s, u"5"_s},
        {u"Иван Соколов"_s, u"7Б"_s, u"части речи"_s, u"3"_s},
        {u"Екатерина Морозова"_s, u"7Б"_s, u"части речи"_s, u"4"_s},
        {u"Никита Лебедев"_s, u"7Б"_s, u"части речи"_s, u"2"_s},
        {u"Софья Новикова"_s, u"9В"_s, u"линейные уравнения"_s, u"5"_s},
        {u"Артём Козлов"_s, u"9В"_s, u"линейные уравнения"_s, u"4"_s},
        {u"Полина Егорова"_s, u"9В"_s, u"линейные уравнения"_s, u"3"_s},
    };
}

} // namespace

bool fillDemoData(Storage& storage, QString* error) {
    const std::optional<bool> empty = storage.isEmpty();
    // This tests whether there is an answer at all, not whether it is yes: without a value the
    // query itself failed.
    if (!empty) {
        *error = storage.lastError();
        return false;
    }
    if (!*empty)
        return true;
    // Returns false so that callers can write "return fail()"; it is called straight after the
    // failed change, while lastError still speaks of that one.
    const auto fail = [&] {
        *error = storage.lastError();
        return false;
    };
    for (const DemoTest& demo : demoTests()) {
        if (storage.addTest(demo.test) != Storage::Change::Done)
            return fail();
        for (const QuestionRecord& question : demo.questions) {
            if (storage.addQuestion(demo.test.tableName, question) != Storage::Change::Done)
                return fail();
        }
    }
    // The right side runs only when the append did not succeed, and sets *error on its way to
    // false.
    return storage.appendGrades(demoGrades()) == Storage::Change::Done || fail();
}
