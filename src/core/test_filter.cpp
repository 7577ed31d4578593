// The tests filter: the grades filter's words matched against a test's four texts.
#include "test_filter.h"

#include "grade_filter.h"

#include <algorithm>
#include <numeric>

using namespace Qt::StringLiterals;

TestFilterIndex::TestFilterIndex(const QList<Test>& tests) {
    m_folded.reserve(tests.size());
    for (const Test& test : tests)
        m_folded.append(foldForGradeFilter(test.testName + u'\n' + test.tableName + u'\n' +
                                           test.author + u'\n' + test.classNumber));
}

QList<qsizetype> TestFilterIndex::keep(const QList<qsizetype>& candidates,
                                       const QStringList& words) const {
    if (words.isEmpty())
        return candidates;
    // The longest word first: it is the likeliest to fail, and fails a test soonest.
    QStringList byLength = words;
    std::ranges::stable_sort(byLength, std::greater{}, &QString::size);
    QList<qsizetype> kept;
    kept.reserve(candidates.size());
    for (const qsizetype test : candidates) {
        const QString& text = m_folded.at(test);
        if (std::ranges::all_of(byLength, [&](const QString& word) { return text.contains(word); }))
            kept.append(test);
    }
    return kept;
}

QList<qsizetype> TestFilterIndex::keep(const QStringList& words) const {
    QList<qsizetype> all(m_folded.size());
    std::iota(all.begin(), all.end(), qsizetype(0));
    return keep(all, words);
}

bool testFilterNarrows(const QStringList& wider, const QStringList& narrower) {
    return std::ranges::all_of(wider, [&](const QString& word) {
        return std::ranges::any_of(narrower,
                                   [&](const QString& within) { return within.contains(word); });
    });
}
