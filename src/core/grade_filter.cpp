// The grades filter: folding of texts and the matching of rows against typed words.
#include "grade_filter.h"

#include <QHash>
#include <QRegularExpression>
#include <vector>

using namespace Qt::StringLiterals;

QString foldForGradeFilter(const QString& text) {
    return text.toCaseFolded().replace(u'ё', u'е');
}

QStringList gradeFilterWords(const QString& text) {
    static const QRegularExpression space(u"\\s+"_s);
    return foldForGradeFilter(text).split(space, Qt::SkipEmptyParts);
}

GradeFilterIndex::GradeFilterIndex(const QList<GradeRowTexts>& rows) {
    const std::array<QString GradeRowTexts::*, 4> texts = {
        &GradeRowTexts::user, &GradeRowTexts::classText, &GradeRowTexts::testName,
        &GradeRowTexts::grade};
    for (size_t f = 0; f < texts.size(); ++f) {
        Field& field = m_fields[f];
        QHash<QString, int> distinct;
        field.textOfRow.reserve(rows.size());
        for (const GradeRowTexts& row : rows) {
            const QString& text = row.*texts[f];
            auto found = distinct.constFind(text);
            if (found == distinct.constEnd()) {
                found = distinct.insert(text, int(field.folded.size()));
                field.folded.append(foldForGradeFilter(text));
            }
            field.textOfRow.append(*found);
        }
    }
}

QList<qsizetype> GradeFilterIndex::keep(const QList<qsizetype>& candidates,
                                        const QStringList& words) const {
    if (words.isEmpty())
        return candidates;
    // hits[word][field][text]: the word occurs in that distinct text. A word holds no white
    // space and is sought in each text on its own, so it never spans two of a row's texts.
    std::vector<std::array<std::vector<char>, 4>> hits(words.size());
    for (qsizetype w = 0; w < words.size(); ++w) {
        for (size_t f = 0; f < m_fields.size(); ++f) {
            const QList<QString>& folded = m_fields[f].folded;
            auto& marks = hits[w][f];
            marks.resize(folded.size());
            for (qsizetype t = 0; t < folded.size(); ++t)
                marks[t] = folded[t].contains(words[w]);
        }
    }
    QList<qsizetype> kept;
    kept.reserve(candidates.size());
    for (const qsizetype row : candidates) {
        bool all = true;
        for (const auto& word : hits) {
            bool found = false;
            for (size_t f = 0; f < m_fields.size() && !found; ++f)
                found = word[f][m_fields[f].textOfRow[row]];
            if (!found) {
                all = false;
                break;
            }
        }
        if (all)
            kept.append(row);
    }
    return kept;
}
