// The five forms that change what the server holds close only once it has taken the change: a
// refusal, a connection closed unanswered, an answer that never comes and a server that is down
// each keep the form with what was typed and say why under «ОК»; a second «ОК», the server up
// again, stores the change once. Against a server kept in memory that fails as asked.
#include "bloc.h"
#include "case_end.h"
#include "event_wait.h"
#include "form_probe.h"
#include "forms/add_question.h"
#include "forms/add_test.h"
#include "forms/copy_test.h"
#include "forms/edit_test.h"
#include "memory_server.h"
#include "recovery.h"
#include "screen_stack.h"
#include "sequence_job.h"
#include "ui_probe.h"

#include <QComboBox>
#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;
using Fault = MemoryServer::Fault;

namespace {

// openFilled, firstChange and expected each switch on this, so a new kind needs a case in all
// three and a row in the forms table of the _data function. A kind without a case falls through to
// nullptr or an empty value there.
enum class FormKind { AddTest, AddQuestion, EditQuestion, EditTest, CopyTest };
// Four of these arm a fault on the server for the form's first change. Down arms nothing: the
// server is taken off the network as a whole before «ОК» is pressed.
enum class Failure { Refused409, Refused500, Closed, Silent, Down };

// The scores fall from 9 to 3 in steps of two, which leaves room for the warning cases: retyping
// the score for four as 4 puts it below the 5 for three. The texts are lower case because that is
// how the server is expected to hold what AddTest types as «Дроби» and «T_A».
const Test fractions{.testName = u"дроби"_s,
                     .tableName = u"t_a"_s,
                     .score5 = u"9"_s,
                     .score4 = u"7"_s,
                     .score3 = u"5"_s,
                     .score2 = u"3"_s,
                     .classNumber = u"5А"_s,
                     .author = u"ёлкина"_s};

// The keys are those of the server's records and differ from the field names: score5 goes under
// score_for_5 and classNumber under class. Used to put a test on the server directly, with no
// request sent.
QJsonObject testObject(const Test& t) {
    return {{u"testName"_s, t.testName},  {u"tableName"_s, t.tableName},
            {u"score_for_5"_s, t.score5}, {u"score_for_4"_s, t.score4},
            {u"score_for_3"_s, t.score3}, {u"score_for_2"_s, t.score2},
            {u"class"_s, t.classNumber},  {u"author"_s, t.author}};
}

// The number goes into both the text and the score, so question(2) reads back as "Вопрос 2?|2" and
// an edit of either part shows in the comparison. The correct answer is one of the options.
NewQuestion question(int n) {
    return NewQuestion{.answers = u"рим, милан"_s,
                       .comparable = u""_s,
                       .comparableTo = u""_s,
                       .correctAnswer = u"рим"_s,
                       .question = u"Вопрос %1?"_s.arg(n),
                       .score = QString::number(n),
                       .type = u"ch"_s};
}

// Turns the struct the client works with into the record the server keeps, so that a question can
// be stored before the form opens.
QJsonObject questionObject(const NewQuestion& q) {
    return {{u"type"_s, q.type},
            {u"question"_s, q.question},
            {u"score"_s, q.score},
            {u"answers"_s, q.answers},
            {u"correctAnswer"_s, q.correctAnswer},
            {u"comparable"_s, q.comparable},
            {u"comparableTo"_s, q.comparableTo}};
}

// Reduces a record to its text and score, in the order the server holds them. That is enough to
// tell question 1 before an edit, "Вопрос 1?|1", from the same question after it, "Вопрос 1?|8",
// and to notice a second copy.
QStringList questionTexts(const QList<QJsonObject>& questions) {
    QStringList texts;
    for (const QJsonObject& q : questions)
        texts.append(q.value(u"question"_s).toString() + u'|' + q.value(u"score"_s).toString());
    return texts;
}

// The id comes first and the name second, so an edit that keeps the id and changes the name shows
// as "t_a|дроби 2" in place of "t_a|дроби".
QStringList testIds(const QList<QJsonObject>& tests) {
    QStringList ids;
    for (const QJsonObject& t : tests)
        ids.append(t.value(u"tableName"_s).toString() + u'|' + t.value(u"testName"_s).toString());
    return ids;
}

// For fields the form has already filled in. Selecting the old text first makes the typing replace
// it; without that an 8 typed into a field holding 1 would leave both digits.
void retype(QLineEdit* input, const QString& text) {
    input->selectAll();
    formProbe::type(input, text);
}

// Long enough to be no answer, short enough to wait out.
constexpr std::chrono::milliseconds silenceMs{2000};

} // namespace

// init makes the server alone. Each case then calls startClient and openFilled in that order,
// because the form needs the stack and the stored records need the server. A form counts as closed
// when bottom is on top of the stack again.
class FormSavingTest final : public QObject {
    Q_OBJECT

    std::unique_ptr<MemoryServer> server;
    // The stack reaches this through a reference handed out by its callback, so it has to live as
    // long as the stack does.
    std::unique_ptr<AppLogic> logic;
    std::unique_ptr<ScreenStack> stack;
    // Made by startClient for each case and pushed first. It has no content; it is there to be
    // compared with stack->top().
    Screen* bottom = nullptr;

    // Builds the client against the port the server has at this moment. Faults and shorter limits
    // are set by the cases afterwards, so every case begins with the long limit.
    void startClient() {
        logic = std::make_unique<AppLogic>(
            ServerAddress{.host = u"127.0.0.1"_s, .port = server->port()});
        // Answers that come have all the time a busy machine needs; silence is waited out for
        // silenceMs only where a case asks for it.
        logic->setJobRequestLimit(std::chrono::milliseconds(eventWaitMs));
        // The callback reads logic when it is called, not when it is made, so logic must be set
        // before a screen asks for it.
        stack = std::make_unique<ScreenStack>([this]() -> AppLogic& { return *logic; });
        bottom = new Screen(u"Внизу"_s);
        stack->resize(420, 760);
        stack->push(bottom);
        stack->show();
        QVERIFY(QTest::qWaitForWindowExposed(stack.get()));
    }

    // The form open and filled in, on a server that holds what it needs.
    Screen* openFilled(FormKind kind) {
        // Each case stores through the server object what its form expects to find, then opens the
        // form and types. The seeding bypasses HTTP, so it adds nothing to the request counts
        // checked later.
        switch (kind) {
        // The server stays empty here, so the test that appears in the end can come only from the
        // form.
        case FormKind::AddTest: {
            auto* form = new AddTest;
            stack->push(form);
            // Matched to the labels below by index, so both lists must stay eight long and in the
            // same order. The scores run 3, 5, 7, 9 from two up to five; equal or falling ones
            // would bring up a warning and hold back the first «ОК».
            const QStringList typed{u"Дроби"_s, u"T_A"_s, u"Ёлкина"_s, u"3"_s,
                                    u"5"_s,     u"7"_s,   u"9"_s,      u"5А"_s};
            const QStringList labels{u"Название теста"_s,
                                     u"id теста"_s,
                                     u"Автор"_s,
                                     u"Баллов на двойку"_s,
                                     u"Баллов на тройку"_s,
                                     u"Баллов на четверку"_s,
                                     u"Баллов на пятерку"_s,
                                     u"Класс"_s};
            for (qsizetype i = 0; i < labels.size(); ++i)
                formProbe::type(formProbe::input(form, labels.at(i)), typed.at(i));
            return form;
        }
        // AddQuestion is built without arguments here, so the test it adds to is set on logic
        // beforehand. Question 1 is already stored, which lets expected check that the new one
        // lands after it.
        case FormKind::AddQuestion: {
            server->addTest(testObject(fractions));
            server->addQuestion(fractions.tableName, questionObject(question(1)));
            logic->setCurrentTestData(fractions);
            auto* form = new AddQuestion;
            stack->push(form);
            formProbe::type(formProbe::input(form, u"Вопрос"_s), u"Вопрос 2?"_s);
            formProbe::type(formProbe::input(form, u"Верный ответ"_s), u"два"_s);
            formProbe::type(formProbe::input(form, u"Баллы"_s), u"2"_s);
            return form;
        }
        case FormKind::EditQuestion: {
            server->addTest(testObject(fractions));
            QList<Question> shown;
            // The same two questions go to the server and, as the client would have received them,
            // into shown. The form is given row 0 of that list, so old and shown must agree with
            // the stored records for the edit to find its question.
            for (int n : {1, 2}) {
                server->addQuestion(fractions.tableName, questionObject(question(n)));
                shown.append(asReceived(question(n)));
            }
            logic->setCurrentTestData(fractions);
            auto* form = new AddQuestion(QuestionEdit{
                .tableName = fractions.tableName, .old = shown.at(0), .shown = shown, .row = 0});
            stack->push(form);
            // Changes the score of question 1 from 1 to 8 and leaves the rest, so expected differs
            // from the seeded state in one entry.
            retype(formProbe::input(form, u"Баллы"_s), u"8"_s);
            return form;
        }
        // The name alone is retyped. The id stays t_a, and the question stored under it must still
        // be there after the save.
        case FormKind::EditTest: {
            server->addTest(testObject(fractions));
            server->addQuestion(fractions.tableName, questionObject(question(1)));
            auto* form = new EditTest(fractions, {fractions});
            stack->push(form);
            retype(formProbe::input(form, u"Название теста"_s), u"дроби 2"_s);
            return form;
        }
        // The id alone is retyped, since two tests cannot share one. The name "дроби (копия)" that
        // expected asks for is not typed here; it comes from the form.
        case FormKind::CopyTest: {
            server->addTest(testObject(fractions));
            server->addQuestion(fractions.tableName, questionObject(question(1)));
            auto* form = new CopyTest(fractions, {fractions});
            stack->push(form);
            retype(formProbe::input(form, u"id теста"_s), u"t_b"_s);
            return form;
        }
        }
        // Reached for a value outside the enum; the caller's QVERIFY(form) stops the case there.
        return nullptr;
    }

    // The first request of the form that changes the server.
    static QByteArray firstChange(FormKind kind) {
        // Both edits begin by removing the old record, so a fault on their first change hits the
        // removal and must leave that record in place. A later request of the same save is not
        // faulted by these tests.
        switch (kind) {
        case FormKind::AddTest:
        case FormKind::CopyTest:
            return "/postTest.php";
        case FormKind::AddQuestion:
            return "/postQuestion.php";
        case FormKind::EditQuestion:
            return "/removeQuestion.php";
        case FormKind::EditTest:
            return "/removeTest.php";
        }
        return {};
    }

    // What the server holds once the form's change is stored: the tests, then the questions.
    QStringList stored() const {
        // Read from the server object and not over the network, so it also works while the server
        // is down.
        QStringList held = testIds(server->tests());
        // t_b exists for the copy alone and adds nothing for the other kinds. The fixed table
        // order puts the original's question before the copy's.
        for (const QString& table : {u"t_a"_s, u"t_b"_s})
            held += questionTexts(server->questions(table));
        return held;
    }
    static QStringList expected(FormKind kind) {
        // Compared as whole lists, so order and number count: an edited question has to keep its
        // place before question 2, and a change stored twice adds an entry and fails.
        switch (kind) {
        case FormKind::AddTest:
            return {u"t_a|дроби"_s};
        case FormKind::AddQuestion:
            return {u"t_a|дроби"_s, u"Вопрос 1?|1"_s, u"Вопрос 2?|2"_s};
        case FormKind::EditQuestion:
            return {u"t_a|дроби"_s, u"Вопрос 1?|8"_s, u"Вопрос 2?|2"_s};
        case FormKind::EditTest:
            return {u"t_a|дроби 2"_s, u"Вопрос 1?|1"_s};
        case FormKind::CopyTest:
            return {u"t_a|дроби"_s, u"t_b|дроби (копия)"_s, u"Вопрос 1?|1"_s, u"Вопрос 1?|1"_s};
        }
        return {};
    }

    // Finds the line by its object name ending in "Failure", which lets one helper serve every
    // form. A hidden label is passed over. With no such line the result is empty, which does not
    // start with «Не сохранено.», so the callers keep waiting.
    static QString failureLine(const Screen* form) {
        for (const QLabel* label : form->findChildren<QLabel*>()) {
            if (label->objectName().endsWith(u"Failure"_s) && label->isVisibleTo(form))
                return label->text();
        }
        return {};
    }

    // A snapshot of the line edits by position. The widgets stay the same between two calls, so
    // two lists compare field by field; combo boxes are not covered.
    static QStringList typedTexts(const Screen* form) {
        QStringList texts;
        for (const QLineEdit* input : form->findChildren<QLineEdit*>())
            texts.append(input->text());
        return texts;
    }

private Q_SLOTS:
    void init() { server = std::make_unique<MemoryServer>(); }
    // The check uses the raw pointers, so it has to come before the resets. The stack goes first
    // because its callback refers to logic, and the server goes last, after the client that talks
    // to it.
    void cleanup() {
        VERIFY_CASE_ENDED(logic.get(), server.get());
        stack.reset();
        logic.reset();
        server.reset();
    }

    // Five forms by five failures, 25 rows. The reason is looked for inside the failure line and
    // need not be all of it.
    void aFormStaysUntilTheServerHasTakenIt_data() {
        QTest::addColumn<FormKind>("kind");
        QTest::addColumn<Failure>("failure");
        QTest::addColumn<QString>("reason");
        const struct {
            const char* name;
            FormKind kind;
        } forms[] = {
            {"add test", FormKind::AddTest},           {"add question", FormKind::AddQuestion},
            {"edit question", FormKind::EditQuestion}, {"edit test", FormKind::EditTest},
            {"copy test", FormKind::CopyTest},
        };
        for (const auto& form : forms) {
            // A 409 to postTest.php is explained as an id already taken. The forms whose first
            // change goes to another path show the bare status.
            const bool postsTest =
                form.kind == FormKind::AddTest || form.kind == FormKind::CopyTest;
            QTest::addRow("%s, 409", form.name)
                << form.kind << Failure::Refused409
                << (postsTest ? u"Сервер отказал (409): тест с таким id уже есть"_s
                              : u"Сервер отказал (409)"_s);
            QTest::addRow("%s, 500", form.name)
                << form.kind << Failure::Refused500 << u"Сервер отказал (500): ошибка на сервере"_s;
            QTest::addRow("%s, closed unanswered", form.name)
                << form.kind << Failure::Closed << u"сервер не ответил"_s;
            QTest::addRow("%s, no answer in time", form.name)
                << form.kind << Failure::Silent << u"сервер не ответил"_s;
            // Stops at the colon because the port that follows is known only at run time.
            QTest::addRow("%s, server down", form.name)
                << form.kind << Failure::Down << u"нет связи с сервером 127.0.0.1:"_s;
        }
    }
    void aFormStaysUntilTheServerHasTakenIt() {
        QFETCH(FormKind, kind);
        QFETCH(Failure, failure);
        QFETCH(QString, reason);
        startClient();
        Screen* form = openFilled(kind);
        QVERIFY(form);
        // Taken before the press, so that it holds what was typed and not what a failed save might
        // have left.
        const QStringList typed = typedTexts(form);
        // Nothing clears the fault before the second «ОК», which must succeed; a fault therefore
        // has to be used up by the first press.
        switch (failure) {
        case Failure::Refused409:
            server->fail(firstChange(kind), Fault::Status, 1, 409);
            break;
        case Failure::Refused500:
            server->fail(firstChange(kind), Fault::Status, 1, 500);
            break;
        case Failure::Closed:
            server->fail(firstChange(kind), Fault::Closed);
            break;
        case Failure::Silent:
            server->fail(firstChange(kind), Fault::Silent);
            // The polls below give up after eventWaitMs, which is also the client's usual limit.
            // The shorter one lets the form report the silence well before the poll runs out.
            logic->setJobRequestLimit(silenceMs);
            break;
        case Failure::Down:
            break;
        }
        if (failure == Failure::Down)
            server->goDown();
        const QStringList before = stored();
        formProbe::pressOk(form);
        QTRY_VERIFY_WITH_TIMEOUT(failureLine(form).startsWith(u"Не сохранено."_s), eventWaitMs);
        QVERIFY2(failureLine(form).contains(reason), qPrintable(failureLine(form)));
        QCOMPARE(stack->top(), form);
        QCOMPARE(typedTexts(form), typed);
        // The one case where the refusal must also stand as a message at a field, beside the line
        // under «ОК».
        if (kind == FormKind::AddTest && failure == Failure::Refused409)
            QVERIFY(formProbe::messages(form).contains(u"Тест с таким id уже есть"_s));
        QCOMPARE(stored(), before); // none of these failures stores anything

        // The client keeps the address it was given in startClient, so the server has to return on
        // the same port for the second press to reach it.
        if (failure == Failure::Down)
            QVERIFY(server->comeBack());
        logic->setJobRequestLimit(std::chrono::milliseconds(eventWaitMs));
        formProbe::pressOk(form);
        QTRY_COMPARE_WITH_TIMEOUT(stack->top(), bottom, eventWaitMs);
        QCOMPARE(stored(), expected(kind));
    }

    // An answer that came after the limit, the change stored: the second «ОК» reads the server
    // first and sends nothing more.
    void aSecondOkAfterAStoredChangeSendsItNoMore_data() {
        QTest::addColumn<FormKind>("kind");
        QTest::newRow("add test") << FormKind::AddTest;
        QTest::newRow("add question") << FormKind::AddQuestion;
    }
    // The fault stores the change and withholds the answer, so the form reports a failure although
    // the server already has the record. Sending it again would be refused or would store it
    // twice.
    void aSecondOkAfterAStoredChangeSendsItNoMore() {
        QFETCH(FormKind, kind);
        startClient();
        Screen* form = openFilled(kind);
        server->fail(firstChange(kind), Fault::SilentStored);
        logic->setJobRequestLimit(silenceMs);
        formProbe::pressOk(form);
        QTRY_VERIFY_WITH_TIMEOUT(failureLine(form).startsWith(u"Не сохранено."_s), eventWaitMs);
        logic->setJobRequestLimit(std::chrono::milliseconds(eventWaitMs));
        formProbe::pressOk(form);
        QTRY_COMPARE_WITH_TIMEOUT(stack->top(), bottom, eventWaitMs);
        QCOMPARE(stored(), expected(kind));
        // Counts both presses. The first request is counted although it got no answer, so 1 means
        // that the second press posted nothing.
        QCOMPARE(server->count(firstChange(kind)), 1);
    }

    // A double press while it is being saved sends it once.
    void aDoublePressSendsOnce() {
        startClient();
        Screen* form = openFilled(FormKind::AddQuestion);
        formProbe::pressOk(form);
        // Nothing waits between the presses. The count below is needed beside the stored state,
        // which would not show a duplicate that the server had turned away.
        formProbe::pressOk(form);
        QTRY_COMPARE_WITH_TIMEOUT(stack->top(), bottom, eventWaitMs);
        QCOMPARE(stored(), expected(FormKind::AddQuestion));
        QCOMPARE(server->count("/postQuestion.php"), 1);
    }

    // Closed while it is being saved, the form leaves the change to AppLogic: unanswered, it
    // waits among the unfinished ones and is taken up from there.
    void closedMidwayTheChangeWaitsUnfinished() {
        startClient();
        Screen* form = openFilled(FormKind::AddTest);
        server->fail("/postTest.php", Fault::Silent);
        logic->setJobRequestLimit(silenceMs);
        formProbe::pressOk(form);
        // Follows the press at once, and the comparison after it does not wait: going back must
        // not be held up by the save.
        QTest::mouseClick(probe::button(form, u"Назад"_s), Qt::LeftButton);
        QCOMPARE(stack->top(), bottom);
        // The size is tested first because first() must not be called on an empty list, which is
        // what there may be until the job has failed.
        QTRY_VERIFY_WITH_TIMEOUT(logic->unfinishedJobs().size() == 1 &&
                                     logic->unfinishedJobs().first()->state() ==
                                         SequenceJob::State::Failed,
                                 eventWaitMs);
        logic->setJobRequestLimit(std::chrono::milliseconds(eventWaitMs));
        // Starts the same job again with no form behind it, so the job has to carry the typed
        // values itself. The list empties once it is done.
        logic->unfinishedJobs().first()->start();
        QTRY_VERIFY_WITH_TIMEOUT(logic->unfinishedJobs().isEmpty(), eventWaitMs);
        QCOMPARE(stored(), expected(FormKind::AddTest));
    }

    // Values that make no sense to a grade are said once, under their field, and nothing goes;
    // the second «ОК» sends them as typed.
    void aWarningIsShownOnceThenSentAsTyped_data() {
        // Each row spoils one field of a form that is otherwise in order. The score rows rest on
        // the 3, 5, 7, 9 of openFilled: 6 for five is below 7 for four, and 3 for three equals 3
        // for two, so equality is warned about too.
        QTest::addColumn<FormKind>("kind");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("warning");
        QTest::newRow("five below four") << FormKind::AddTest << u"Баллов на пятерку"_s << u"6"_s
                                         << u"Баллы не по порядку: на пятёрку (6) не больше, чем "
                                            u"на четвёрку (7)."_s;
        QTest::newRow("three equal to two") << FormKind::AddTest << u"Баллов на тройку"_s << u"3"_s
                                            << u"Баллы не по порядку: на тройку (3) не больше, "
                                               u"чем на двойку (3)."_s;
        QTest::newRow("edit, four below three")
            << FormKind::EditTest << u"Баллов на четверку"_s << u"4"_s
            << u"Баллы не по порядку: на четвёрку (4) не больше, чем на тройку (5)."_s;
        QTest::newRow("correct answer not an option")
            << FormKind::AddQuestion << u"Верный ответ"_s << u"Париж"_s
            << u"Верного ответа нет среди вариантов: «париж»."_s;
        QTest::newRow("matching sides of unequal length")
            << FormKind::AddQuestion << u"Сопоставляемое"_s << u"Ель, Сосна"_s
            << u"Стороны сопоставления разной длины: 3 и 2."_s;
    }
    void aWarningIsShownOnceThenSentAsTyped() {
        QFETCH(FormKind, kind);
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, warning);
        startClient();
        Screen* form = openFilled(kind);
        // openFilled chooses no type and no options for a question, and both warnings depend on
        // them. The type is found by its stored code, not by the label shown.
        if (field == u"Верный ответ"_s || field == u"Сопоставляемое"_s) {
            auto* type = form->findChild<QComboBox*>(u"typeDropDown"_s);
            type->setCurrentIndex(type->findData(field == u"Верный ответ"_s ? u"ch"_s : u"co"_s));
            formProbe::type(formProbe::input(form, u"Варианты ответа"_s), u"Рим, Милан"_s);
            formProbe::type(formProbe::input(form, u"Сопоставимое"_s), u"Дуб, Ель, Ива"_s);
            // Gives the matching type an answer of its own, since exactly one message is expected
            // and a second warning would fail the case.
            if (field == u"Сопоставляемое"_s)
                retype(formProbe::input(form, u"Верный ответ"_s), u"1, 2, 3"_s);
        }
        retype(formProbe::input(form, field), text);
        const qsizetype requests = server->requests().size();
        formProbe::pressOk(form);
        // Read straight after the press: the warning has to be there without waiting for the
        // server.
        const QStringList messages = formProbe::messages(form);
        QCOMPARE(messages.size(), 1);
        // The message may go on after the warning, so its start is compared. The whole of it must
        // also be the field's accessible description, so that a screen reader gets the same text.
        QVERIFY2(messages.first().startsWith(warning), qPrintable(messages.first()));
        QCOMPARE(formProbe::input(form, field)->accessibleDescription(), messages.first());
        QCOMPARE(server->requests().size(), requests);
        QCOMPARE(stack->top(), form);

        // Same values, pressed again: the warning has been given, so this time the form must send
        // and close.
        formProbe::pressOk(form);
        QTRY_COMPARE_WITH_TIMEOUT(stack->top(), bottom, eventWaitMs);
        QVERIFY(server->requests().size() > requests);
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is defined in this .cpp and
// not in a header.
QTEST_MAIN(FormSavingTest)
#include "test_form_saving.moc"
