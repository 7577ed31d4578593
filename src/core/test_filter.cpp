// The tests filter: the grades filter's words matched against a test's four texts.
#include "test_filter.h"

#include "grade_filter.h"

#include <algorithm>
#include <numeric>

using namespace Qt::StringLiterals;

TestFilterIndex::TestFilterIndex(const QList<Test>& tests) {
    m_folded.reserve(tests.size());
    m_classes.reserve(tests.size());
    for (const Test& test : tests) {
        m_folded.append(foldForGradeFilter(test.testName + u'\n' + test.tableName + u'\n' +
                                           test.author + u'\n' + test.classNumber));
        m_classes.append(cyrillicLookAlikes(foldForGradeFilter(test.classNumber)));
    }
}

QList<qsizetype> TestFilterIndex::keep(const QList<qsizetype>& candidates,
                                       const QStringList& words) const {
    // With no words nothing can fail, so the candidates come back unchanged.
    if (words.isEmpty())
        return candidates;
    // The longest word first: it is the likeliest to fail, and fails a test soonest.
    QStringList byLength = words;
    // The sort runs before classWords is built, so both lists keep the same order and index w
    // means one word in each.
    std::ranges::stable_sort(byLength, std::greater{}, &QString::size);
    QStringList classWords;
    for (const QString& word : byLength)
        classWords.append(cyrillicLookAlikes(word));
    QList<qsizetype> kept;
    kept.reserve(candidates.size());
    for (const qsizetype test : candidates) {
        const QString& text = m_folded.at(test);
        const QString& classText = m_classes.at(test);
        bool all = true;
        // Different words may match in different texts: with the words «иванов» and «5a», the
        // first can be found in the author and the second, its Latin letter read as Cyrillic, in
        // the class. The loop stops at the first word found in neither.
        for (qsizetype w = 0; w < byLength.size() && all; ++w)
            all = text.contains(byLength.at(w)) || classText.contains(classWords.at(w));
        if (all)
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
    // {"al"} against {"alg"} gives true, {"alg"} against {"al"} gives false. An empty `wider`
    // gives true, and a non-empty `wider` against an empty `narrower` gives false.
    return std::ranges::all_of(wider, [&](const QString& word) {
        return std::ranges::any_of(narrower,
                                   [&](const QString& within) { return within.contains(word); });
    });
}
