#pragma once

#include "data.h"

#include <QList>
#include <QString>
#include <optional>
#include <vector>

class QJsonObject;

// A change that takes several requests, as a list of steps the sequence engine carries out in
// order. Everything a step learns on the way (the questions it read, whether its request went
// out) is kept in the step, so a plan written down half-way can be taken up again by another run
// of the program.
struct SequenceStep {
    enum class Kind {
        PostTest,       // `test` posted; settled by the test list
        RemoveTest,     // `test.tableName` removed; settled by the test list
        PostQuestions,  // `tableName` made to hold `questions`: only those missing are posted
        RemoveQuestion, // `removed` taken out of `tableName` by its text, its namesakes put back
        ReadQuestions,  // `sourceTable`'s questions read, before it changes, into the next
                        // PostQuestions step
        PostQuestion,   // the one question of `questions` added to `tableName`, as a form adds
                        // it; settled by counting its copies there against `present`
        ReadTest,       // `sourceTable`'s questions read into `questions`, for a file; changes
                        // nothing
    };

    Kind kind = Kind::PostTest;
    Test test;
    QString tableName;
    // PostQuestions: what the test must hold, in posting order; unset until read from
    // `sourceTable` (a copy) or by the ReadQuestions step before it. RemoveQuestion: the
    // namesakes to put back, then `thenPost`, set by the fresh read of the test made just before
    // the removal; none are put back when it is set beforehand to an empty list.
    std::optional<QList<NewQuestion>> questions;
    QString sourceTable;
    Question removed;
    QList<NewQuestion> thenPost;
    // RemoveQuestion: the namesakes it reads that are not among `known` (those of its text the
    // plan was made with) go at the end of the next PostQuestions step rather than back at once,
    // for a plan that posts the list anew after it.
    bool namesakesAfter = false;
    QList<NewQuestion> known;
    bool removalDone = false;
    // RemoveQuestion and RemoveTest of a deletion: the test's questions are read just before
    // the removal into `before`, what an undo puts back. Read once, so a resumed job keeps what
    // stood before it; unset when that read failed (a test is deleted all the same).
    bool keepsBefore = false;
    std::optional<QList<Question>> before;
    // The first removal of a change the teacher made to a list on show: that list as it was
    // opened. The test is read just before the removal; should it hold anything else, another
    // teacher changed it meanwhile and the job stops, saying what differs, before it removes or
    // posts anything. Unset: nothing is compared (an undo puts back what the server held).
    std::optional<QList<NewQuestion>> opened;
    // A request of this step went out and its fate may be unknown: the server is read before it
    // is sent again.
    bool sent = false;
    // Questions the server holds of `questions`, as last seen (progress only). PostQuestion:
    // the copies of its question the test held when the plan was made.
    qsizetype present = 0;
    // PostQuestions: how many of `questions`, from the first, the test holds already and keeps
    // where they are; they take no request.
    qsizetype kept = 0;

    bool operator==(const SequenceStep&) const = default;
};

// What the screens show of a plan and the journal keeps of it.
struct SequencePlan {
    enum class Refresh { Nothing, Tests, Questions };

    QString title;  // «восстановление теста «Дроби»», for messages
    QString server; // host:port the plan belongs to
    Refresh refresh = Refresh::Nothing;
    QString refreshTable; // Questions: the test whose list is fetched again at the end
    QString focusKey;     // what the screen puts the focus on once done (a table or a text)
    // A vector, not a QList: the engine holds a step by reference while a copy of the plan goes
    // to the journal, and a shared QList would detach under it.
    std::vector<SequenceStep> steps;
    qsizetype current = 0; // the first step not yet done

    bool operator==(const SequencePlan&) const = default;
};

struct SequenceProgress {
    qsizetype done = 0;
    qsizetype total = 0;
    // The questions among them, for "12 из 40 вопросов".
    qsizetype questionsDone = 0;
    qsizetype questionsTotal = 0;
};

// The plans of the changes that take several requests, and of the forms' single posts, which
// the engine verifies and settles as it does the rest.
SequencePlan planTestAdd(const Test& test);
// `held`: the test's questions as the form was filled, to tell a copy of this one already there.
SequencePlan planQuestionAdd(const QString& tableName, const NewQuestion& question,
                             const QList<Question>& held);
SequencePlan planTestRestore(const Test& test, const std::optional<QList<Question>>& questions);
// The protocol only appends, so a change inside the list removes the questions from the first
// one it touches on (by text, so every namesake of theirs too) and posts them again in the
// order the teacher saw. A restore puts `restored` back where they stood in `before`, the
// test's questions before they were deleted.
SequencePlan planQuestionsRestore(const QString& tableName, const QList<Question>& before,
                                  const QList<Question>& restored);
// The question at `row` of `shown` edited in its place.
SequencePlan planQuestionEdit(const QString& tableName, const QList<Question>& shown, qsizetype row,
                              const NewQuestion& edited);
// A question deleted: every question of its text goes, as the protocol removes by text.
// `opened`, the list it was deleted from, is compared with the test just before the removal.
SequencePlan planQuestionDelete(const QString& tableName, const Question& question,
                                const std::optional<QList<Question>>& opened = std::nullopt);
// A test deleted; `keepQuestions` reads them first for the undo (not for a test the list no
// longer holds: there are none to keep).
SequencePlan planTestDelete(const Test& test, bool keepQuestions);
SequencePlan planTestCopy(const Test& source, const Test& copy);
// A test's fields changed: under its id, its questions are read, the test removed, posted anew
// and its questions posted back in order; under a new id, the new test and its questions go
// first and the old test last.
SequencePlan planTestEdit(const Test& old, const Test& edited);
// The questions of a test put in a new order. The protocol keeps only the order of posting, so
// the questions from the first one that moves on are removed (by text, so every namesake of
// theirs too) and posted again in the new order.
SequencePlan planQuestionOrder(const QString& tableName, const QList<Question>& shown,
                               const QList<Question>& ordered);
struct ImportedTest {
    Test test;
    QList<NewQuestion> questions;
};
SequencePlan planTestsImport(const QList<ImportedTest>& tests);
// The questions of `tests` read, one test a step, into each step's `questions`: an export's read,
// which changes nothing and so is neither kept in the journal nor offered to be finished.
SequencePlan planTestsRead(const QList<Test>& tests);
// Whether carrying out the plan changes anything on the server.
bool changesServer(const SequencePlan& plan);
SequencePlan planQuestionsImport(const QString& tableName, const QList<NewQuestion>& questions);

// The indexes of `wanted` that `onServer` does not hold, in order: each question on the server
// (by its seven texts, lists joined as received) answers for one wanted question at most.
QList<qsizetype> missingQuestions(const QList<NewQuestion>& wanted,
                                  const QList<Question>& onServer);

// The plan of a change another teacher's change stopped, made again on the test as they left
// it (`held`): the same change on top of theirs (`changeOnto`), compared with `held` in turn.
// None for a plan that compares nothing.
std::optional<SequencePlan> planOnto(const SequencePlan& plan, const QList<Question>& held);

SequenceProgress progressOf(const SequencePlan& plan);

// For the journal. A plan read back from something it did not write is none.
QJsonObject planToJson(const SequencePlan& plan);
std::optional<SequencePlan> planFromJson(const QJsonObject& object);
