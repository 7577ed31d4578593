#pragma once

#include "data.h"

#include <QList>
#include <QString>
#include <QStringList>

// The tests ready for filtering by the words of the grades filter (gradeFilterWords): a test
// is kept when every word occurs in its name, id, author or class, case and «ё» aside, and in
// the class with Latin look-alikes read as Cyrillic («5a» finds «5А»).
class TestFilterIndex final {
public:
    TestFilterIndex() = default;
    explicit TestFilterIndex(const QList<Test>& tests);

    qsizetype size() const { return m_folded.size(); }
    // The candidates (test indices, in their order) that every word keeps.
    QList<qsizetype> keep(const QList<qsizetype>& candidates, const QStringList& words) const;
    QList<qsizetype> keep(const QStringList& words) const;

private:
    // Each test's four texts folded and joined by a line break, which no word holds, so a
    // word is found within one text and never across two.
    QList<QString> m_folded;
    // Each test's class, folded and its look-alikes read as Cyrillic.
    QList<QString> m_classes;
};

// Whether every test the words `narrower` keep is also kept by `wider`: each word of `wider`
// lies within a word of `narrower`. A keystroke that adds to a word then searches only the
// tests shown before it.
bool testFilterNarrows(const QStringList& wider, const QStringList& narrower);
