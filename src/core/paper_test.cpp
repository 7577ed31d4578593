// A test laid out for paper: the variants' orders of questions and options, and their keys.
#include "paper_test.h"

#include "grade_statistics.h"
#include "russian_plural.h"

#include <QLocale>
#include <algorithm>
#include <cmath>
#include <numeric>

using namespace Qt::StringLiterals;

namespace {

// Letters a Russian teacher uses for options: those that look like no other and begin words.
const QString letters = u"абвгдежзиклмнопрстуфхцчшщэюя"_s;

// splitmix64: a generator of our own, so that a variant is the same on every machine and Qt.
struct Shuffler {
    quint64 state;

    quint64 next() {
        quint64 z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }

    // A Fisher–Yates order of 0 … count - 1.
    QList<qsizetype> order(qsizetype count) {
        QList<qsizetype> indices(count);
        std::iota(indices.begin(), indices.end(), qsizetype(0));
        for (qsizetype i = count - 1; i > 0; --i)
            std::swap(indices[i], indices[qsizetype(next() % quint64(i + 1))]);
        return indices;
    }

    // An order that differs from the written one whenever there are two items to swap.
    QList<qsizetype> changedOrder(qsizetype count) {
        QList<qsizetype> indices = order(count);
        if (count > 1 && std::is_sorted(indices.begin(), indices.end()))
            std::rotate(indices.begin(), indices.begin() + 1, indices.end());
        return indices;
    }
};

quint64 seedOf(const QString& tableName, int variant) {
    quint64 hash = 0xcbf29ce484222325ULL; // FNV-1a over the UTF-8 bytes
    for (const char c : tableName.toUtf8()) {
        hash ^= quint8(c);
        hash *= 0x100000001b3ULL;
    }
    return hash ^ (quint64(variant) * 0xd1b54a32d192ed03ULL);
}

QList<qsizetype> writtenOrder(qsizetype count) {
    QList<qsizetype> indices(count);
    std::iota(indices.begin(), indices.end(), qsizetype(0));
    return indices;
}

QList<PaperOption> lettered(const QStringList& texts, const QList<qsizetype>& order) {
    QList<PaperOption> options;
    for (qsizetype i = 0; i < order.size(); ++i)
        options.append({optionLetter(i), texts.at(order.at(i))});
    return options;
}

// The letter of the first option with this text that no earlier answer took, or "".
QString letterOf(const QList<PaperOption>& options, const QString& text, QList<bool>& taken) {
    for (qsizetype i = 0; i < options.size(); ++i) {
        if (!taken[i] && options.at(i).text.trimmed() == text.trimmed()) {
            taken[i] = true;
            return options.at(i).letter;
        }
    }
    return {};
}

PaperQuestion paperQuestion(const Question& question, Shuffler* shuffler) {
    const QuestionType* type = questionTypeOf(question.type);
    PaperQuestion paper{.kind = type ? type->kind : QuestionKind::FreeAnswer,
                        .text = question.question,
                        .score = question.score};
    const auto orderOf = [&](qsizetype count) {
        return shuffler ? shuffler->order(count) : writtenOrder(count);
    };
    switch (paper.kind) {
    case QuestionKind::FreeAnswer:
        paper.correct = question.correctAnswer;
        break;
    case QuestionKind::Choice: {
        paper.options = lettered(question.answers, orderOf(question.answers.size()));
        QList<bool> taken(paper.options.size(), false);
        QStringList unknown; // answers that are none of the options, kept as written
        for (const QString& answer : question.correctAnswer) {
            if (letterOf(paper.options, answer, taken).isEmpty())
                unknown.append(answer);
        }
        for (qsizetype i = 0; i < paper.options.size(); ++i) {
            if (taken[i])
                paper.correct.append(paper.options.at(i).letter);
        }
        paper.correct += unknown;
        break;
    }
    case QuestionKind::Matching: {
        // Pairs are the left item and the answer at its place; the right side shows the
        // "comparable to" list, which may hold more items than there are pairs.
        const QStringList right =
            question.comparableTo.isEmpty() ? question.correctAnswer : question.comparableTo;
        const QList<qsizetype> leftOrder = orderOf(question.comparable.size());
        Shuffler own{seedOf(question.question, 0)};
        const QList<qsizetype> rightOrder = shuffler ? shuffler->order(right.size())
                                            : right == question.correctAnswer
                                                ? own.changedOrder(right.size())
                                                : writtenOrder(right.size());
        paper.right = lettered(right, rightOrder);
        QList<bool> taken(paper.right.size(), false);
        for (const qsizetype index : leftOrder) {
            paper.left.append(question.comparable.at(index));
            paper.correct.append(letterOf(paper.right, question.correctAnswer.value(index), taken));
        }
        break;
    }
    }
    return paper;
}

} // namespace

QString optionLetter(qsizetype index) {
    const QChar letter = letters.at(index % letters.size());
    const qsizetype round = index / letters.size();
    return round ? QString(letter) + QString::number(round) : QString(letter);
}

PaperVariant paperVariant(const Test& test, const QList<Question>& questions, int number) {
    PaperVariant variant{.number = number};
    std::optional<Shuffler> shuffler;
    QList<qsizetype> order = writtenOrder(questions.size());
    if (number > 1) {
        shuffler.emplace(Shuffler{seedOf(test.tableName, number)});
        order = shuffler->changedOrder(questions.size());
    }
    for (const qsizetype index : order) {
        PaperQuestion paper = paperQuestion(questions.at(index), shuffler ? &*shuffler : nullptr);
        paper.number = int(variant.questions.size()) + 1;
        variant.questions.append(std::move(paper));
    }
    return variant;
}

QString answerKeyText(const PaperQuestion& question) {
    switch (question.kind) {
    case QuestionKind::FreeAnswer:
        return question.correct.join(u" / "_s);
    case QuestionKind::Choice: {
        QStringList parts;
        for (const QString& letter : question.correct) {
            const auto option =
                std::find_if(question.options.begin(), question.options.end(),
                             [&](const PaperOption& o) { return o.letter == letter; });
            // An answer that is none of the options stands as it was written.
            parts.append(option == question.options.end() ? letter
                                                          : letter + u") "_s + option->text);
        }
        return parts.join(u"; "_s);
    }
    case QuestionKind::Matching: {
        QStringList pairs;
        for (qsizetype i = 0; i < question.correct.size(); ++i)
            pairs.append(u"%1 — %2"_s.arg(i + 1).arg(
                question.correct.at(i).isEmpty() ? u"?"_s : question.correct.at(i)));
        return pairs.join(u", "_s);
    }
    }
    return {};
}

QString scoreText(const QString& score, NounCase nounCase) {
    const auto value = gradeNumber(score);
    return value ? pointsText(*value, nounCase) : score.trimmed();
}

double totalScore(const QList<PaperQuestion>& questions) {
    double total = 0;
    for (const PaperQuestion& question : questions)
        total += gradeNumber(question.score).value_or(0);
    return total;
}
