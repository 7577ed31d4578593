// The grades filter: folding of texts and the matching of rows against typed words.
#include "grade_filter.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

QString foldForGradeFilter(const QString& text) {
    return text.toCaseFolded().replace(u'ё', u'е');
}

QStringList gradeFilterWords(const QString& text) {
    static const QRegularExpression space(u"\\s+"_s);
    return foldForGradeFilter(text).split(space, Qt::SkipEmptyParts);
}

GradeFilterIndex::GradeFilterIndex(const QList<GradeRowTexts>& rows) {
    m_folded.reserve(rows.size());
    // A word holds no white space, so a newline between the texts keeps it inside one of them.
    for (const GradeRowTexts& row : rows)
        m_folded.append(foldForGradeFilter(row.user + u'\n' + row.classText + u'\n' + row.testName +
                                           u'\n' + row.grade));
}

bool GradeFilterIndex::matches(qsizetype row, const QStringList& words) const {
    const QString& folded = m_folded.at(row);
    for (const QString& word : words) {
        if (!folded.contains(word))
            return false;
    }
    return true;
}

QList<qsizetype> GradeFilterIndex::keep(const QList<qsizetype>& candidates,
                                        const QStringList& words) const {
    if (words.isEmpty())
        return candidates;
    QList<qsizetype> kept;
    for (const qsizetype row : candidates) {
        if (matches(row, words))
            kept.append(row);
    }
    return kept;
}
