// The Russian plural forms of a noun after a number.
#include "russian_plural.h"

#include <QLocale>
#include <cmath>

using namespace Qt::StringLiterals;

QString russianCount(qint64 count, const QString& one, const QString& few, const QString& many) {
    const qint64 rest100 = (count < 0 ? -count : count) % 100;
    const qint64 rest10 = rest100 % 10;
    const QString& noun = (rest100 >= 11 && rest100 <= 14) ? many
                          : rest10 == 1                    ? one
                          : (rest10 >= 2 && rest10 <= 4)   ? few
                                                           : many;
    return QString::number(count) + u' ' + noun;
}

QString pointsText(double points, NounCase nounCase) {
    if (points != std::floor(points) || std::abs(points) >= 1e15)
        return QLocale(QLocale::Russian, QLocale::Russia).toString(points, 'g', 6) + u" балла"_s;
    return nounCase == NounCase::Nominative
               ? russianCount(qint64(points), u"балл"_s, u"балла"_s, u"баллов"_s)
               : russianCount(qint64(points), u"балла"_s, u"баллов"_s, u"баллов"_s);
}
