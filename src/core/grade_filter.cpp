// The grades filter: folding of texts and the matching of rows against typed words.
#include "grade_filter.h"

#include <QHash>
#include <QRegularExpression>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

// Case is folded first, which turns "Ё" into "ё", so one replacement covers both.
QString foldForGradeFilter(const QString& text) {
    return text.toCaseFolded().replace(u'ё', u'е');
}

// The table holds small letters only, so the text must be folded beforehand: a Latin "A" would
// pass unchanged. Letters are swapped one for one, which keeps the length.
QString cyrillicLookAlikes(const QString& folded) {
    static constexpr std::array<std::pair<char16_t, char16_t>, 12> lookAlikes{{{u'a', u'а'},
                                                                               {u'b', u'в'},
                                                                               {u'c', u'с'},
                                                                               {u'e', u'е'},
                                                                               {u'h', u'н'},
                                                                               {u'k', u'к'},
                                                                               {u'm', u'м'},
                                                                               {u'o', u'о'},
                                                                               {u'p', u'р'},
                                                                               {u't', u'т'},
                                                                               {u'x', u'х'},
                                                                               {u'y', u'у'}}};
    QString read = folded;
    for (QChar& letter : read) {
        // No break is needed: once replaced, the letter is Cyrillic and equals none of the Latin
        // entries left.
        for (const auto& [latin, cyrillic] : lookAlikes) {
            if (letter == latin)
                letter = cyrillic;
        }
    }
    return read;
}

// Blank text gives an empty list, which keep() takes as no filter at all.
QStringList gradeFilterWords(const QString& text) {
    static const QRegularExpression space(u"\\s+"_s);
    return foldForGradeFilter(text).split(space, Qt::SkipEmptyParts);
}

namespace {

// The class's place among a row's texts: its texts and the words sought in them are read with
// their Latin look-alikes as Cyrillic.
constexpr size_t classField = 1;

} // namespace

// Builds, per field, the list of distinct folded texts and each row's position in it. Class texts
// "5А", "6Б", "5А" give two folded entries and textOfRow 0, 1, 0.
GradeFilterIndex::GradeFilterIndex(const QList<GradeRowTexts>& rows) {
    // The order here fixes the field numbers: classText must stay at classField, or the look-alike
    // reading would go to another field.
    const std::array<QString GradeRowTexts::*, 4> texts = {
        &GradeRowTexts::user, &GradeRowTexts::classText, &GradeRowTexts::testName,
        &GradeRowTexts::grade};
    for (size_t f = 0; f < texts.size(); ++f) {
        Field& field = m_fields[f];
        // Keyed by the text as received, so "Иванов" and "иванов" get separate entries that fold
        // alike; that costs a second search but changes no result.
        QHash<QString, int> distinct;
        field.textOfRow.reserve(rows.size());
        for (const GradeRowTexts& row : rows) {
            const QString& text = row.*texts[f];
            auto found = distinct.constFind(text);
            if (found == distinct.constEnd()) {
                // The size before the append below is the position the new text will take, so the
                // insert has to come first.
                found = distinct.insert(text, int(field.folded.size()));
                const QString folded = foldForGradeFilter(text);
                field.folded.append(f == classField ? cyrillicLookAlikes(folded) : folded);
            }
            field.textOfRow.append(*found);
        }
    }
}

// Words must already be folded, as gradeFilterWords() returns them, and every candidate must be an
// index into the rows the index was built from, since it is used for lookup unchecked. Different
// words may be found in different fields: "5а" in the class and "иван" in the pupil together keep
// a row.
QList<qsizetype> GradeFilterIndex::keep(const QList<qsizetype>& candidates,
                                        const QStringList& words) const {
    if (words.isEmpty())
        return candidates;
    // hits[word][field][text]: the word occurs in that distinct text. A word holds no white
    // space and is sought in each text on its own, so it never spans two of a row's texts.
    std::vector<std::array<std::vector<char>, 4>> hits(words.size());
    for (qsizetype w = 0; w < words.size(); ++w) {
        // Only the class is searched with this reading; the other fields get the word as typed, so
        // a Latin word still matches a Latin test name.
        const QString classWord = cyrillicLookAlikes(words[w]);
        for (size_t f = 0; f < m_fields.size(); ++f) {
            const QList<QString>& folded = m_fields[f].folded;
            const QString& word = f == classField ? classWord : words[w];
            auto& marks = hits[w][f];
            marks.resize(folded.size());
            for (qsizetype t = 0; t < folded.size(); ++t)
                marks[t] = folded[t].contains(word);
        }
    }
    QList<qsizetype> kept;
    kept.reserve(candidates.size());
    // From here no text is searched, only marks are looked up. A row drops out at its first word
    // found in no field, and the kept rows stay in candidate order, so a sorted list remains
    // sorted.
    for (const qsizetype row : candidates) {
        bool all = true;
        for (const auto& word : hits) {
            bool found = false;
            // One field is enough for a word, so the search stops at the first hit.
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
