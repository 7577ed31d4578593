// The Russian plural forms of a noun after a number.
#include "russian_plural.h"

#include <QLocale>
#include <algorithm>
#include <array>
#include <cmath>

using namespace Qt::StringLiterals;

QString pluralForm(qint64 count, const QString& one, const QString& few, const QString& many) {
    // The sign goes first because % keeps it: -21 would leave -21 and match none of the ranges
    // below.
    const qint64 rest100 = (count < 0 ? -count : count) % 100;
    const qint64 rest10 = rest100 % 10;
    // The teens must be tested before the last digit: 111 leaves 11 and takes many, though it ends
    // in 1. 21 takes one, 22 takes few, and 20 or 25 fall through to many.
    return (rest100 >= 11 && rest100 <= 14) ? many
           : rest10 == 1                    ? one
           : (rest10 >= 2 && rest10 <= 4)   ? few
                                            : many;
}

QString russianCount(qint64 count, const QString& one, const QString& few, const QString& many) {
    return QString::number(count) + u' ' + pluralForm(count, one, few, many);
}

namespace {

// A noun's forms after 1, after 2–4 and after 5, in each case.
struct NounForms {
    Noun noun;
    // Each array is indexed 0, 1, 2 for one, few and many. Plain pointers to literals let the
    // table be constexpr; countOf makes the strings.
    std::array<const char16_t*, 3> nominative, accusative, genitive;
};

// Inanimate masculine nouns take the nominative's forms in the accusative; an animate one takes
// the genitive's.
constexpr NounForms nouns[] = {
    {Noun::Test,
     {u"тест", u"теста", u"тестов"},
     {u"тест", u"теста", u"тестов"},
     {u"теста", u"тестов", u"тестов"}},
    {Noun::Question,
     {u"вопрос", u"вопроса", u"вопросов"},
     {u"вопрос", u"вопроса", u"вопросов"},
     {u"вопроса", u"вопросов", u"вопросов"}},
    {Noun::Grade,
     {u"оценка", u"оценки", u"оценок"},
     {u"оценку", u"оценки", u"оценок"},
     {u"оценки", u"оценок", u"оценок"}},
    {Noun::Pupil,
     {u"ученик", u"ученика", u"учеников"},
     {u"ученика", u"учеников", u"учеников"},
     {u"ученика", u"учеников", u"учеников"}},
    {Noun::Row,
     {u"строка", u"строки", u"строк"},
     {u"строку", u"строки", u"строк"},
     {u"строки", u"строк", u"строк"}},
    {Noun::Variant,
     {u"вариант", u"варианта", u"вариантов"},
     {u"вариант", u"варианта", u"вариантов"},
     {u"варианта", u"вариантов", u"вариантов"}},
    {Noun::Minute,
     {u"минута", u"минуты", u"минут"},
     {u"минуту", u"минуты", u"минут"},
     {u"минуты", u"минут", u"минут"}},
};

} // namespace

// Every Noun needs a row in nouns, since the search result is used without a check for the end.
QString countOf(qint64 count, Noun noun, NounCase nounCase) {
    const auto found = std::ranges::find(nouns, noun, &NounForms::noun);
    const auto& forms = nounCase == NounCase::Nominative   ? found->nominative
                        : nounCase == NounCase::Accusative ? found->accusative
                                                           : found->genitive;
    return russianCount(count, QString::fromUtf16(forms[0]), QString::fromUtf16(forms[1]),
                        QString::fromUtf16(forms[2]));
}

QString pointsText(double points, NounCase nounCase) {
    // Fractions, and whole numbers from 1e15 up, leave here, so the casts below get only whole
    // values that fit a qint64. NaN differs from itself and leaves here too.
    if (points != std::floor(points) || std::abs(points) >= 1e15)
        return QLocale(QLocale::Russian, QLocale::Russia).toString(points, 'g', 6) + u" балла"_s;
    // The accusative shares the nominative's forms. In the genitive only one differs from the
    // rest: 21 gives «балла», 22 and 25 give «баллов».
    return nounCase != NounCase::Genitive
               ? russianCount(qint64(points), u"балл"_s, u"балла"_s, u"баллов"_s)
               : russianCount(qint64(points), u"балла"_s, u"баллов"_s, u"баллов"_s);
}
