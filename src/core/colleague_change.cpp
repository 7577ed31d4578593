#include "colleague_change.h"

#include "recovery.h"
#include "russian_plural.h"

#include <QHash>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// How many of each question a list holds, by its texts.
class QuestionCount {
public:
    explicit QuestionCount(const QList<NewQuestion>& questions = {}) {
        for (const NewQuestion& question : questions)
            ++m_count[questionKey(question)];
    }
    // Takes one of `question`, if there is one left.
    bool take(const NewQuestion& question) {
        const auto found = m_count.find(questionKey(question));
        if (found == m_count.end() || *found == 0)
            return false;
        --*found;
        return true;
    }

private:
    QHash<QString, qsizetype> m_count;
};

// The questions of `from` that `by` has no copy left of, in order.
QList<NewQuestion> without(const QList<NewQuestion>& from, const QList<NewQuestion>& by) {
    QuestionCount left(by);
    QList<NewQuestion> rest;
    for (const NewQuestion& question : from) {
        if (!left.take(question))
            rest.append(question);
    }
    return rest;
}

// «добавлен вопрос «Столица?»», «добавлено 4 вопроса: «А», «Б», «В»…»
QString said(const QList<NewQuestion>& questions, const QString& one, const QString& several) {
    if (questions.size() == 1)
        return u"%1 вопрос «%2»"_s.arg(one, questions.first().question);
    constexpr qsizetype named = 3;
    QStringList texts;
    for (qsizetype i = 0; i < std::min(named, questions.size()); ++i)
        texts.append(u"«%1»"_s.arg(questions.at(i).question));
    return u"%1 %2: %3%4"_s.arg(several, countOf(questions.size(), Noun::Question),
                                texts.join(u", "_s), questions.size() > named ? u"…"_s : QString());
}

} // namespace

QString changeMeanwhile(const QList<NewQuestion>& opened, const QList<NewQuestion>& held) {
    if (opened == held)
        return {};
    QList<NewQuestion> added = without(held, opened);
    QList<NewQuestion> removed = without(opened, held);
    // One of a text gone and one of the same text come is that question edited.
    QList<NewQuestion> edited;
    for (qsizetype i = 0; i < added.size();) {
        const QString text = added.at(i).question;
        const auto old = std::ranges::find(removed, text, &NewQuestion::question);
        if (old == removed.end()) {
            ++i;
            continue;
        }
        edited.append(added.takeAt(i));
        removed.erase(old);
    }
    QStringList parts;
    if (!added.isEmpty())
        parts.append(said(added, u"добавлен"_s, u"добавлено"_s));
    if (!removed.isEmpty())
        parts.append(said(removed, u"удалён"_s, u"удалено"_s));
    if (!edited.isEmpty())
        parts.append(said(edited, u"изменён"_s, u"изменено"_s));
    if (parts.isEmpty())
        parts.append(u"изменён порядок вопросов"_s);
    return parts.join(u"; "_s);
}

QList<NewQuestion> changeOnto(const QList<NewQuestion>& opened, const QList<NewQuestion>& wanted,
                              const QList<NewQuestion>& held) {
    QuestionCount original(opened);
    QuestionCount there(held);
    // What the other teacher added; one of the text of a question they took away is that
    // question as they edited it, and stands where it stood.
    QList<NewQuestion> theirs = without(held, opened);
    QList<NewQuestion> result;
    for (const NewQuestion& question : wanted) {
        if (!original.take(question) || there.take(question)) {
            result.append(question); // the change's own, or kept by it and still there
            continue;
        }
        const auto edited = std::ranges::find(theirs, question.question, &NewQuestion::question);
        if (edited != theirs.end()) {
            result.append(*edited);
            theirs.erase(edited);
        }
    }
    // The rest of what they added follows, in their order.
    QuestionCount removedByChange(without(opened, wanted));
    QuestionCount placed(result);
    for (const NewQuestion& question : held) {
        if (placed.take(question) || removedByChange.take(question))
            continue;
        result.append(question);
    }
    return result;
}
