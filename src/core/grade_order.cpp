// Stable orders of the grade rows under the Russian collation.
#include "grade_order.h"

#include <QCollator>
#include <QHash>
#include <QLocale>
#include <algorithm>
#include <numeric>

namespace {

// Ranks of the distinct texts under the collation: each distinct text is collated once,
// then the rows sort by whole numbers. A list of grades holds few distinct texts.
QList<int> collationRanks(const QList<GradeRowTexts>& rows, QString GradeRowTexts::*field) {
    QHash<QString, int> distinct;
    QList<QString> texts;
    QList<int> textOfRow;
    textOfRow.reserve(rows.size());
    for (const GradeRowTexts& row : rows) {
        const QString& text = row.*field;
        auto found = distinct.constFind(text);
        if (found == distinct.constEnd()) {
            found = distinct.insert(text, int(texts.size()));
            texts.append(text);
        }
        textOfRow.append(*found);
    }

    QCollator collator{QLocale(QLocale::Russian, QLocale::Russia)};
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<QCollatorSortKey> keys;
    keys.reserve(texts.size());
    for (const QString& text : texts)
        keys.push_back(collator.sortKey(text));
    QList<int> byCollation(texts.size());
    std::iota(byCollation.begin(), byCollation.end(), 0);
    std::stable_sort(byCollation.begin(), byCollation.end(),
                     [&](int a, int b) { return keys[a].compare(keys[b]) < 0; });
    QList<int> rankOfText(texts.size());
    for (int rank = 0; rank < byCollation.size(); ++rank) {
        // Texts that collate equal share a rank, so the rows' own order decides between them.
        const bool same =
            rank > 0 && keys[byCollation[rank - 1]].compare(keys[byCollation[rank]]) == 0;
        rankOfText[byCollation[rank]] = same ? rankOfText[byCollation[rank - 1]] : rank;
    }

    QList<int> ranks;
    ranks.reserve(rows.size());
    for (const int text : textOfRow)
        ranks.append(rankOfText[text]);
    return ranks;
}

} // namespace

QList<qsizetype> gradeRowOrder(const QList<GradeRowTexts>& rows, GradeOrder order) {
    QList<qsizetype> indices(rows.size());
    std::iota(indices.begin(), indices.end(), qsizetype(0));
    if (order == GradeOrder::Received)
        return indices;

    QString GradeRowTexts::*field = &GradeRowTexts::user;
    switch (order) {
    case GradeOrder::Received:
    case GradeOrder::Pupil:
        break;
    case GradeOrder::Class:
        field = &GradeRowTexts::classText;
        break;
    case GradeOrder::Test:
        field = &GradeRowTexts::testName;
        break;
    case GradeOrder::Grade:
        field = &GradeRowTexts::grade;
        break;
    }
    const QList<int> ranks = collationRanks(rows, field);
    if (order == GradeOrder::Grade) {
        // Whole numbers first, the highest on top; other texts after them in collation order.
        struct Key {
            bool other;
            qint64 negated;
            int rank;
            auto operator<=>(const Key&) const = default;
        };
        QList<Key> keys;
        keys.reserve(rows.size());
        for (qsizetype i = 0; i < rows.size(); ++i) {
            bool whole = false;
            const qint64 number = rows[i].grade.trimmed().toLongLong(&whole);
            keys.append(whole ? Key{false, -number, 0} : Key{true, 0, ranks[i]});
        }
        std::stable_sort(indices.begin(), indices.end(),
                         [&](qsizetype a, qsizetype b) { return keys[a] < keys[b]; });
        return indices;
    }
    std::stable_sort(indices.begin(), indices.end(),
                     [&](qsizetype a, qsizetype b) { return ranks[a] < ranks[b]; });
    return indices;
}
