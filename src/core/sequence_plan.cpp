/*
 * Builds the step lists for changes to tests and questions, and turns those plans into JSON and
 * back. The planners only describe the work: they send nothing and leave `server` empty. Changes
 * inside a question list pass through `appendListSteps`, which keeps the untouched start of the
 * list, removes the rest by text and ends with one `PostQuestions` step. `comparesWith` then
 * stores the list the teacher saw in the first removal, and `planOnto` needs that list to build
 * the plan again on a newer one. `progressOf` and the JSON functions rely on `current` and on the
 * facts stored in the steps, so a half-done plan can be counted, saved and resumed.
 */
#include "sequence_plan.h"

#include "colleague_change.h"
#include "record_fields.h"
#include "recovery.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

using Kind = SequenceStep::Kind;

SequenceStep postTest(const Test& test) {
    return SequenceStep{.kind = Kind::PostTest, .test = test, .tableName = test.tableName};
}

// The list is set from the start, even when empty, so the step does not depend on `sourceTable` or
// on an earlier read. `kept` and `present` stay 0 unless the caller sets them.
SequenceStep postQuestions(const QString& tableName, QList<NewQuestion> questions) {
    return SequenceStep{
        .kind = Kind::PostQuestions, .tableName = tableName, .questions = std::move(questions)};
}

// Declared ahead because the planners use it before its definition further down.
void appendListSteps(SequencePlan& plan, const QString& tableName, const QList<Question>& shown,
                     const QList<Question>& ordered);

// The first removal of the plan, which comes before any post, compares the test with `shown`.
void comparesWith(SequencePlan& plan, const QList<Question>& shown) {
    // A plan with no steps, or one that only appends, has no removal at its front. Nothing is then
    // compared, and `planOnto` gives no plan for it.
    if (!plan.steps.empty() && plan.steps.front().kind == Kind::RemoveQuestion)
        plan.steps.front().opened = resentAll(shown);
}

} // namespace

SequencePlan planTestRestore(const Test& test, const std::optional<QList<Question>>& questions) {
    SequencePlan plan{.title = u"восстановление теста «%1»"_s.arg(test.testName),
                      .refresh = SequencePlan::Refresh::Tests,
                      .focusKey = test.tableName};
    plan.steps.push_back(postTest(test));
    // An unknown list and an empty one give the same plan: the test is posted alone, with no step
    // for questions.
    if (questions && !questions->isEmpty())
        plan.steps.push_back(postQuestions(test.tableName, resentAll(*questions)));
    return plan;
}

SequencePlan planTestAdd(const Test& test) {
    SequencePlan plan{.title = u"добавление теста «%1»"_s.arg(test.testName),
                      .refresh = SequencePlan::Refresh::Tests,
                      .focusKey = test.tableName};
    plan.steps.push_back(postTest(test));
    return plan;
}

SequencePlan planQuestionAdd(const QString& tableName, const NewQuestion& question,
                             const QList<Question>& held) {
    SequencePlan plan{.title = u"добавление вопроса «%1»"_s.arg(question.question),
                      .refresh = SequencePlan::Refresh::Questions,
                      .refreshTable = tableName,
                      .focusKey = question.question};
    SequenceStep step{.kind = Kind::PostQuestion,
                      .tableName = tableName,
                      .questions = QList<NewQuestion>{question}};
    // Copies are counted after conversion to the form that is posted, since `held` has another
    // type. With one equal question already in the test, `present` is 1, so finding one copy later
    // does not prove that this post arrived.
    step.present = std::ranges::count_if(
        held, [&](const Question& candidate) { return resent(candidate) == question; });
    plan.steps.push_back(std::move(step));
    return plan;
}

SequencePlan planQuestionsRestore(const QString& tableName, const QList<Question>& before,
                                  const QList<Question>& restored) {
    SequencePlan plan{.title = restored.size() == 1 ? u"восстановление вопроса"_s
                                                    : u"восстановление вопросов"_s,
                      .refresh = SequencePlan::Refresh::Questions,
                      .refreshTable = tableName,
                      .focusKey = restored.value(0).question};
    // What the test holds now: `before` less one of each restored question.
    QList<Question> remaining = before;
    // `removeOne` takes a single equal entry, so if two identical questions stood in `before` and
    // one was deleted, the other still counts as held.
    for (const Question& question : restored)
        remaining.removeOne(question);
    // A question the test no longer held is put back at the end.
    QList<Question> wanted = before;
    QList<Question> absent = restored;
    // Takes away each restored question that has a place in `before`. With `before` A, B and
    // `restored` B, Z, only Z is left, and the wanted list becomes A, B, Z.
    for (const Question& question : before)
        absent.removeOne(question);
    wanted.append(absent);
    // With `before` A, B, C and `restored` B, the test holds A, C: C is removed, then B and C are
    // posted after the kept A. If only the last question is restored, nothing is removed and the
    // plan is a single post. `comparesWith` is not called here, so `opened` stays unset.
    appendListSteps(plan, tableName, remaining, wanted);
    return plan;
}

SequencePlan planQuestionEdit(const QString& tableName, const QList<Question>& shown, qsizetype row,
                              const NewQuestion& edited) {
    // `row` must be a valid index of `shown`, as `at` does not accept one out of range.
    const Question& old = shown.at(row);
    SequencePlan plan{.title = u"изменение вопроса «%1»"_s.arg(old.question),
                      .refresh = SequencePlan::Refresh::Questions,
                      .refreshTable = tableName,
                      .focusKey = edited.question};
    QList<Question> wanted = shown;
    // `wanted` is a copy, so `shown` keeps the old question for the comparison. The edit is
    // converted to the type of the shown list; if it then equals the old question, the lists match
    // and the plan has no steps.
    wanted[row] = asReceived(edited);
    appendListSteps(plan, tableName, shown, wanted);
    comparesWith(plan, shown);
    return plan;
}

SequencePlan planQuestionDelete(const QString& tableName, const Question& question,
                                const std::optional<QList<Question>>& opened) {
    SequencePlan plan{.title = u"удаление вопроса «%1»"_s.arg(question.question),
                      .refresh = SequencePlan::Refresh::Questions,
                      .refreshTable = tableName};
    // None of its namesakes is put back: the list set empty beforehand says so.
    plan.steps.push_back(SequenceStep{.kind = Kind::RemoveQuestion,
                                      .tableName = tableName,
                                      .questions = QList<NewQuestion>{},
                                      .removed = question,
                                      .keepsBefore = true});
    // Set directly rather than through `comparesWith`, because here the list is optional. Without
    // it the removal compares nothing, and `planOnto` returns nothing for this plan.
    if (opened)
        plan.steps.front().opened = resentAll(*opened);
    return plan;
}

SequencePlan planTestDelete(const Test& test, bool keepQuestions) {
    SequencePlan plan{.title = u"удаление теста «%1»"_s.arg(test.testName),
                      .refresh = SequencePlan::Refresh::Tests};
    plan.steps.push_back(SequenceStep{.kind = Kind::RemoveTest,
                                      .test = test,
                                      .tableName = test.tableName,
                                      .keepsBefore = keepQuestions});
    return plan;
}

SequencePlan planTestCopy(const Test& source, const Test& copy) {
    SequencePlan plan{.title = u"копирование теста «%1»"_s.arg(source.testName),
                      .refresh = SequencePlan::Refresh::Tests,
                      .focusKey = copy.tableName};
    plan.steps.push_back(postTest(copy));
    // `questions` is left unset on purpose: that is what tells the step to take them from
    // `sourceTable`. An empty list here would mean a copy without questions.
    plan.steps.push_back(SequenceStep{
        .kind = Kind::PostQuestions, .tableName = copy.tableName, .sourceTable = source.tableName});
    return plan;
}

SequencePlan planTestEdit(const Test& old, const Test& edited) {
    SequencePlan plan{.title = u"изменение теста «%1»"_s.arg(old.testName),
                      .refresh = SequencePlan::Refresh::Tests,
                      .focusKey = edited.tableName};
    // Under the same id the old and the new test cannot stand side by side, so the questions must
    // be read before the removal; in any other order there would be nothing left to post back. The
    // last step starts with `questions` unset and is filled by the first.
    if (edited.tableName == old.tableName) {
        plan.steps.push_back(SequenceStep{
            .kind = Kind::ReadQuestions, .tableName = old.tableName, .sourceTable = old.tableName});
        plan.steps.push_back(
            SequenceStep{.kind = Kind::RemoveTest, .test = old, .tableName = old.tableName});
        plan.steps.push_back(postTest(edited));
        plan.steps.push_back(
            SequenceStep{.kind = Kind::PostQuestions, .tableName = edited.tableName});
    } else {
        // Under a new id the old test stays whole until the new one and its questions are in
        // place, so a job that stops half-way has not lost the source. Moving the removal forward
        // would break this, as the second step reads from the old table.
        plan.steps.push_back(postTest(edited));
        plan.steps.push_back(SequenceStep{.kind = Kind::PostQuestions,
                                          .tableName = edited.tableName,
                                          .sourceTable = old.tableName});
        plan.steps.push_back(
            SequenceStep{.kind = Kind::RemoveTest, .test = old, .tableName = old.tableName});
    }
    return plan;
}

SequencePlan planQuestionOrder(const QString& tableName, const QList<Question>& shown,
                               const QList<Question>& ordered) {
    SequencePlan plan{.title = u"порядок вопросов"_s,
                      .refresh = SequencePlan::Refresh::Questions,
                      .refreshTable = tableName};
    appendListSteps(plan, tableName, shown, ordered);
    comparesWith(plan, shown);
    return plan;
}

std::optional<SequencePlan> planOnto(const SequencePlan& plan, const QList<Question>& held) {
    // Only plans whose first removal carries the opened list can be made again. This also guards
    // the calls to `front` and `back` below against an empty plan.
    if (plan.steps.empty() || !plan.steps.front().opened)
        return std::nullopt;
    const SequenceStep& first = plan.steps.front();
    SequencePlan again{.title = plan.title,
                       .server = plan.server,
                       .refresh = plan.refresh,
                       .refreshTable = plan.refreshTable,
                       .focusKey = plan.focusKey};
    // The last step tells the two sorts of plan apart: `appendListSteps` ends every list change
    // with a `PostQuestions` step, while a deletion consists of its removal alone.
    if (plan.steps.back().kind != Kind::PostQuestions) {
        // A deletion: its question goes from the test as it is now.
        again.steps.push_back(first);
        // The copied step still carries what the stopped run learned. `before` is cleared so that
        // an undo gets the list read for this run, and `sent` so that the removal is not taken for
        // one already on its way. The empty `questions` list is kept, so no namesakes are put
        // back.
        SequenceStep& removal = again.steps.front();
        removal.opened = resentAll(held);
        removal.before.reset();
        removal.sent = false;
        return again;
    }
    // A change of the list: what the teacher wanted of the list they saw, made of the list as
    // it is now.
    QList<Question> wanted;
    // `questions` is always set here, since `appendListSteps` gives its last step a full list.
    // That list is the whole wanted order, kept questions included, so it can be compared with
    // `opened` entry by entry.
    for (const NewQuestion& question :
         changeOnto(*first.opened, *plan.steps.back().questions, resentAll(held)))
        wanted.append(asReceived(question));
    appendListSteps(again, first.tableName, held, wanted);
    // The new plan is checked against `held`, not the list first opened, so it can be stopped and
    // made again in the same way if the test changes once more.
    comparesWith(again, held);
    return again;
}

namespace {

// The steps that turn a test holding `shown` into one holding `ordered`, in that order.
void appendListSteps(SequencePlan& plan, const QString& tableName, const QList<Question>& shown,
                     const QList<Question>& ordered) {
    // Finds the first row where the lists differ. For A, B, C, D reordered to A, C, B, D it is 1:
    // B, C and D are removed, and the post lists all four with `kept` 1, so three are sent.
    qsizetype first = 0;
    while (first < shown.size() && first < ordered.size() && shown.at(first) == ordered.at(first))
        ++first;
    // A removal by text takes every question of that text: one standing higher up must move
    // down with the rest, so the part sent again starts at the first of them.
    QSet<QString> texts;
    // Repeats because moving `first` up brings more texts into the removed part, and these may
    // have namesakes still higher. Take X, A, X with the last X dropped: the lists differ at row
    // 2, the text X is also at row 0, so `first` becomes 0 and A is removed and posted again as
    // well. Each round that continues lowers `first`, so the loop ends.
    for (bool grew = true; grew;) {
        grew = false;
        for (qsizetype i = first; i < shown.size(); ++i)
            texts.insert(shown.at(i).question);
        for (qsizetype i = 0; i < first; ++i) {
            if (texts.contains(shown.at(i).question)) {
                first = i;
                grew = true;
                break;
            }
        }
    }
    // Both lists end at the same place, so they are equal and no step is added. If only `shown`
    // has ended, the change is a pure append and needs no removal.
    if (first >= shown.size() && first >= ordered.size())
        return;
    // One removal per text, in the order of first appearance: B, C, B gives two steps, because the
    // first already takes both questions with the text B.
    QStringList removed;
    for (qsizetype i = first; i < shown.size(); ++i) {
        if (!removed.contains(shown.at(i).question))
            removed.append(shown.at(i).question);
    }
    for (const QString& text : std::as_const(removed)) {
        QList<NewQuestion> known;
        // Hides the row index of the same name inside this loop only; `kept` and `present` below
        // use the index again.
        Question first;
        // Going through the whole list is correct: after the loop above, no question with a
        // removed text stands before the kept boundary. `known` therefore holds all the namesakes
        // the plan was made with, and only others count as new when the test is read.
        for (const Question& question : shown) {
            if (question.question != text)
                continue;
            if (known.isEmpty())
                first = question;
            known.append(resent(question));
        }
        plan.steps.push_back(SequenceStep{.kind = Kind::RemoveQuestion,
                                          .tableName = tableName,
                                          .removed = first,
                                          .namesakesAfter = true,
                                          .known = known});
    }
    // The questions above the first one touched stay: counted as there, they take no request.
    SequenceStep post = postQuestions(tableName, resentAll(ordered));
    post.kept = first;
    post.present = first;
    // Added even when nothing remains to be posted, as when the last question is dropped.
    // Namesakes found during the removals are added to this step, and `planOnto` recognises a list
    // change by it.
    plan.steps.push_back(std::move(post));
}

} // namespace

SequencePlan planTestsImport(const QList<ImportedTest>& tests) {
    SequencePlan plan{.title = u"импорт тестов"_s, .refresh = SequencePlan::Refresh::Tests};
    for (const ImportedTest& imported : tests) {
        // Each test is followed directly by its own questions, so a job that stops leaves earlier
        // tests complete and later ones untouched.
        plan.steps.push_back(postTest(imported.test));
        if (!imported.questions.isEmpty())
            plan.steps.push_back(postQuestions(imported.test.tableName, imported.questions));
    }
    return plan;
}

SequencePlan planQuestionsImport(const QString& tableName, const QList<NewQuestion>& questions) {
    SequencePlan plan{.title = u"импорт вопросов"_s,
                      .refresh = SequencePlan::Refresh::Questions,
                      .refreshTable = tableName};
    plan.steps.push_back(postQuestions(tableName, questions));
    return plan;
}

// Counts copies instead of testing for presence, so duplicates are respected. If A, A, B are
// wanted and the server holds one A, the first A uses up that copy and the result is 1, 2. Order
// on the server plays no part, and extra questions there are ignored.
QList<qsizetype> missingQuestions(const QList<NewQuestion>& wanted,
                                  const QList<Question>& onServer) {
    QHash<QString, qsizetype> held;
    for (const Question& question : onServer)
        ++held[questionKey(resent(question))];
    QList<qsizetype> missing;
    for (qsizetype i = 0; i < wanted.size(); ++i) {
        auto found = held.find(questionKey(wanted.at(i)));
        if (found != held.end() && *found > 0)
            --*found;
        else
            missing.append(i);
    }
    return missing;
}

// `refresh` stays `Nothing`, as reading leaves no list out of date.
SequencePlan planTestsRead(const QList<Test>& tests) {
    SequencePlan plan{.title = u"получение вопросов тестов"_s};
    for (const Test& test : tests)
        plan.steps.push_back(
            SequenceStep{.kind = Kind::ReadTest, .test = test, .sourceTable = test.tableName});
    return plan;
}

// `ReadTest` is the only kind that counts as harmless, so a plan with any other step gives true;
// an empty plan gives false.
bool changesServer(const SequencePlan& plan) {
    return std::ranges::any_of(
        plan.steps, [](const SequenceStep& step) { return step.kind != Kind::ReadTest; });
}

SequenceProgress progressOf(const SequencePlan& plan) {
    SequenceProgress progress;
    for (qsizetype i = 0; i < qsizetype(plan.steps.size()); ++i) {
        const SequenceStep& step = plan.steps.at(std::size_t(i));
        const bool finished = i < plan.current;
        // A list not yet read counts as 0 questions, so the totals can grow while the job runs.
        const qsizetype questions = step.questions ? step.questions->size() : 0;
        qsizetype size = 1;
        qsizetype done = finished ? 1 : 0;
        // `present` is not used for this kind: there it is the number of copies held before the
        // post, not progress.
        if (step.kind == Kind::PostQuestion) {
            progress.questionsTotal += 1;
            progress.questionsDone += done;
        } else if (step.kind == Kind::PostQuestions || step.kind == Kind::RemoveQuestion) {
            // The questions kept where they are take no request and are no part of the change.
            const qsizetype kept = std::min(step.kept, questions);
            const qsizetype posted = questions - kept;
            // `present` includes the kept questions, so they are subtracted. With 40 questions, 10
            // kept and 22 present, this is 12 of 30. The clamp keeps the result in range when
            // `present` is below `kept` or above the full list.
            const qsizetype present =
                finished ? posted : std::clamp<qsizetype>(step.present - kept, 0, posted);
            progress.questionsTotal += posted;
            progress.questionsDone += present;
            if (step.kind == Kind::PostQuestions) {
                // A step with nothing to post still counts as one unit, so it shows as pending
                // until `current` passes it.
                size = std::max<qsizetype>(posted, 1);
                done = finished ? size : present;
            } else {
                // The removal is one unit and each question put back is another: with two to put
                // back, the removal done and one present, the step stands at 2 of 3.
                size = 1 + questions;
                done = finished ? size : (step.removalDone ? 1 : 0) + present;
            }
        }
        progress.total += size;
        progress.done += done;
    }
    return progress;
}

// The journal's form: the records under the keys the archive file uses.
namespace {

// Strict: a missing field or one that is not a string rejects the whole record, so no half-filled
// test or question is built. `N` is deduced from the field table, so the loop covers each of its
// rows.
template <typename Record, std::size_t N>
std::optional<Record> recordFromJson(const QJsonValue& value,
                                     const RecordField<Record> (&fields)[N]) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    Record record;
    for (const auto& field : fields) {
        const QJsonValue text = object.value(field.key);
        if (!text.isString())
            return std::nullopt;
        record.*field.member = text.toString();
    }
    return record;
}

QJsonArray questionsToJson(const QList<NewQuestion>& questions) {
    QJsonArray array;
    for (const NewQuestion& question : questions)
        array.append(recordToJson(question, questionAnswerFields));
    return array;
}

// One unreadable question rejects the whole list; skipping it would shift the rest, and `kept`
// counts from the start of the list.
std::optional<QList<NewQuestion>> questionsFromJson(const QJsonValue& value) {
    if (!value.isArray())
        return std::nullopt;
    QList<NewQuestion> questions;
    for (const QJsonValue& element : value.toArray()) {
        std::optional<NewQuestion> question = recordFromJson(element, questionAnswerFields);
        if (!question)
            return std::nullopt;
        questions.append(std::move(*question));
    }
    return questions;
}

// Kinds are stored by name, so the enumerators can be reordered without changing the meaning of
// saved plans. Changing a text here makes plans saved with the old one unreadable, and a new kind
// needs its own row, or it is saved with an empty name that cannot be read back.
constexpr std::pair<Kind, QLatin1StringView> kindNames[] = {
    {Kind::PostTest, QLatin1StringView("postTest")},
    {Kind::RemoveTest, QLatin1StringView("removeTest")},
    {Kind::PostQuestions, QLatin1StringView("postQuestions")},
    {Kind::RemoveQuestion, QLatin1StringView("removeQuestion")},
    {Kind::ReadQuestions, QLatin1StringView("readQuestions")},
    {Kind::PostQuestion, QLatin1StringView("postQuestion")},
    {Kind::ReadTest, QLatin1StringView("readTest")},
};

constexpr std::pair<SequencePlan::Refresh, QLatin1StringView> refreshNames[] = {
    {SequencePlan::Refresh::Nothing, QLatin1StringView("nothing")},
    {SequencePlan::Refresh::Tests, QLatin1StringView("tests")},
    {SequencePlan::Refresh::Questions, QLatin1StringView("questions")},
};

template <typename Enum, std::size_t N>
std::optional<Enum> enumNamed(const QString& name,
                              const std::pair<Enum, QLatin1StringView> (&names)[N]) {
    for (const auto& [value, text] : names) {
        if (name == text)
            return value;
    }
    return std::nullopt;
}

// A value without a row gives an empty string, which `enumNamed` does not find in either table, so
// the plan is refused on reading.
template <typename Enum, std::size_t N>
QString nameOf(Enum value, const std::pair<Enum, QLatin1StringView> (&names)[N]) {
    for (const auto& [candidate, text] : names) {
        if (candidate == value)
            return text;
    }
    return {};
}

QJsonObject stepToJson(const SequenceStep& step) {
    QJsonObject object{
        {u"kind"_s, nameOf(step.kind, kindNames)},
        {u"test"_s, recordToJson(step.test, testAnswerFields)},
        {u"tableName"_s, step.tableName},
        {u"sourceTable"_s, step.sourceTable},
        {u"thenPost"_s, questionsToJson(step.thenPost)},
        {u"namesakesAfter"_s, step.namesakesAfter},
        {u"known"_s, questionsToJson(step.known)},
        {u"removalDone"_s, step.removalDone},
        {u"keepsBefore"_s, step.keepsBefore},
        {u"sent"_s, step.sent},
        {u"present"_s, double(step.present)},
        {u"kept"_s, double(step.kept)},
    };
    // The optional lists are written only when set, because unset and empty differ: on a removal,
    // an empty `questions` means that no namesakes are put back, while an unset one is still to be
    // filled.
    if (step.questions)
        object.insert(u"questions"_s, questionsToJson(*step.questions));
    if (step.before)
        object.insert(u"before"_s, questionsToJson(resentAll(*step.before)));
    if (step.opened)
        object.insert(u"opened"_s, questionsToJson(*step.opened));
    // Only a removal has a question removed; its lists come back split as a server's do.
    if (step.kind == Kind::RemoveQuestion)
        object.insert(u"removed"_s, recordToJson(resent(step.removed), questionAnswerFields));
    return object;
}

std::optional<SequenceStep> stepFromJson(const QJsonValue& value) {
    const QJsonObject object = value.toObject();
    const auto kind = enumNamed(object.value(u"kind"_s).toString(), kindNames);
    const auto test = recordFromJson(object.value(u"test"_s), testAnswerFields);
    const auto thenPost = questionsFromJson(object.value(u"thenPost"_s));
    // A step without `known` is read as having an empty list, but a `known` of the wrong type
    // still rejects the step. `thenPost` has no such default and must be there.
    const auto known =
        questionsFromJson(object.value(u"known"_s).isUndefined() ? QJsonValue(QJsonArray())
                                                                 : object.value(u"known"_s));
    if (!kind || !test || !thenPost || !known)
        return std::nullopt;
    // The plain flags, counts and table names are read leniently: a missing one becomes false, 0
    // or an empty string.
    SequenceStep step{
        .kind = *kind,
        .test = *test,
        .tableName = object.value(u"tableName"_s).toString(),
        .sourceTable = object.value(u"sourceTable"_s).toString(),
        .thenPost = *thenPost,
        .namesakesAfter = object.value(u"namesakesAfter"_s).toBool(),
        .known = *known,
        .removalDone = object.value(u"removalDone"_s).toBool(),
        .keepsBefore = object.value(u"keepsBefore"_s).toBool(),
        .sent = object.value(u"sent"_s).toBool(),
        .present = qsizetype(object.value(u"present"_s).toDouble()),
        .kept = qsizetype(object.value(u"kept"_s).toDouble()),
    };
    if (step.kind == Kind::RemoveQuestion) {
        const auto removed = recordFromJson(object.value(u"removed"_s), questionAnswerFields);
        if (!removed)
            return std::nullopt;
        step.removed = asReceived(*removed);
    }
    if (object.contains(u"before"_s)) {
        const auto before = questionsFromJson(object.value(u"before"_s));
        if (!before)
            return std::nullopt;
        // Set before the loop so that a saved empty list comes back as a list with nothing in it,
        // not as one that was never read.
        step.before.emplace();
        for (const NewQuestion& question : *before)
            step.before->append(asReceived(question));
    }
    if (object.contains(u"questions"_s)) {
        // The key is there, so an unset result can only mean that the list was unreadable;
        // accepting it would turn a damaged list into one still to be read.
        step.questions = questionsFromJson(object.value(u"questions"_s));
        if (!step.questions)
            return std::nullopt;
    }
    if (object.contains(u"opened"_s)) {
        step.opened = questionsFromJson(object.value(u"opened"_s));
        if (!step.opened)
            return std::nullopt;
    }
    return step;
}

} // namespace

QJsonObject planToJson(const SequencePlan& plan) {
    QJsonArray steps;
    for (const SequenceStep& step : plan.steps)
        steps.append(stepToJson(step));
    return {
        {u"title"_s, plan.title},
        {u"server"_s, plan.server},
        {u"refresh"_s, nameOf(plan.refresh, refreshNames)},
        {u"refreshTable"_s, plan.refreshTable},
        {u"focusKey"_s, plan.focusKey},
        {u"steps"_s, steps},
        {u"current"_s, double(plan.current)},
    };
}

std::optional<SequencePlan> planFromJson(const QJsonObject& object) {
    const auto refresh = enumNamed(object.value(u"refresh"_s).toString(), refreshNames);
    if (!refresh || !object.value(u"steps"_s).isArray())
        return std::nullopt;
    // A missing or non-numeric `current` becomes -1, which the range check below refuses; 0 would
    // silently start the plan from its first step.
    SequencePlan plan{
        .title = object.value(u"title"_s).toString(),
        .server = object.value(u"server"_s).toString(),
        .refresh = *refresh,
        .refreshTable = object.value(u"refreshTable"_s).toString(),
        .focusKey = object.value(u"focusKey"_s).toString(),
        .current = qsizetype(object.value(u"current"_s).toDouble(-1)),
    };
    // A single bad step rejects the plan, as leaving it out would skip part of the change and make
    // `current` point at the wrong step.
    for (const QJsonValue& value : object.value(u"steps"_s).toArray()) {
        std::optional<SequenceStep> step = stepFromJson(value);
        if (!step)
            return std::nullopt;
        plan.steps.push_back(std::move(*step));
    }
    // `current` may equal the number of steps, which is how a plan with all its steps done looks.
    if (plan.current < 0 || plan.current > qsizetype(plan.steps.size()))
        return std::nullopt;
    return plan;
}
