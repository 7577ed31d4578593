#include "sequence_job.h"

#include "bloc.h"
#include "colleague_change.h"
#include "recovery.h"
#include "wire_keys.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

using Kind = SequenceStep::Kind;

QString statusReason(int status, Kind kind) {
    switch (status) {
    case 401:
        return u"нужен вход"_s;
    case 403:
        return u"доступ запрещён"_s;
    case 404:
        return u"адрес не найден"_s;
    case 409:
        return kind == Kind::PostTest ? u"тест с таким id уже есть"_s : u"конфликт данных"_s;
    case 413:
        return u"запрос слишком большой"_s;
    case 429:
        return u"слишком много запросов, попробуйте позже"_s;
    case 500:
        return u"ошибка на сервере"_s;
    case 502:
    case 503:
    case 504:
        return u"сервер недоступен"_s;
    default:
        return status >= 500 ? u"ошибка на сервере"_s : u"запрос не принят"_s;
    }
}

// The server's own reason when it gave one a teacher can read («Тест другого учителя: …»).
QString refusal(int status, Kind kind, const QString& reason = {}) {
    return u"Сервер отказал (%1): %2"_s.arg(status).arg(
        reason.isEmpty() ? statusReason(status, kind) : reason);
}

// What a step was doing, for the message that says where the job stopped.
QString postingWhat(const NewQuestion& question) {
    return u"Вопрос «%1» не добавлен"_s.arg(question.question);
}

} // namespace

SequenceJob::SequenceJob(AppLogic& logic, SequencePlan plan, QObject* parent)
    : QObject(parent)
    , m_logic(logic)
    , m_plan(std::move(plan)) {}

SequenceJob::~SequenceJob() = default;

void SequenceJob::start() {
    if (m_state == State::Running || m_state == State::Done)
        return;
    if (m_onto) {
        m_plan = std::move(*m_onto);
        m_onto.reset();
    }
    run(); // not awaited: the job reports through its signals
}

void SequenceJob::note(bool urgent) {
    Q_EMIT changed(urgent);
    Q_EMIT progressed();
}

QCoro::Task<> SequenceJob::run() {
    const QPointer<SequenceJob> self(this);
    m_state = State::Running;
    m_failure.clear();
    m_refusedStatus = 0;
    m_changedMeanwhile = false;
    note(false);
    while (m_plan.current < qsizetype(m_plan.steps.size())) {
        QString failure = co_await runStep(std::size_t(m_plan.current));
        if (!self)
            co_return;
        if (!failure.isEmpty()) {
            m_state = State::Failed;
            m_failure = failure;
            note(false);
            Q_EMIT failed(m_failure);
            co_return;
        }
        ++m_plan.current;
        note(false);
    }
    m_state = State::Done;
    note(false);
    Q_EMIT finished();
}

QCoro::Task<QString> SequenceJob::runStep(std::size_t index) {
    SequenceStep& step = m_plan.steps.at(index);
    switch (step.kind) {
    case Kind::ReadQuestions:
        for (std::size_t later = index + 1; later < m_plan.steps.size(); ++later) {
            if (m_plan.steps.at(later).kind == Kind::PostQuestions)
                return readQuestions(step, m_plan.steps.at(later));
        }
        break;
    case Kind::PostTest:
        return postTest(step);
    case Kind::RemoveTest:
        return removeTest(step);
    case Kind::PostQuestions:
        return postQuestions(step);
    case Kind::PostQuestion:
        return postQuestion(step);
    case Kind::RemoveQuestion:
        return removeQuestion(step, index);
    case Kind::ReadTest:
        return readQuestions(step, step); // a resumed read goes on from the first test not read
    }
    return []() -> QCoro::Task<QString> { co_return {}; }();
}

// What a test holds is read into the step that will post it back, before the test changes;
// read once, so a resumed job posts what was there then.
QCoro::Task<QString> SequenceJob::readQuestions(SequenceStep& step, SequenceStep& into) {
    const QPointer<SequenceJob> self(this);
    if (into.questions)
        co_return {};
    QString failure;
    std::optional<QList<Question>> held = co_await readHeld(step.sourceTable, &failure);
    if (!self)
        co_return {};
    if (!held)
        co_return failure;
    into.questions = resentAll(*held);
    note(true);
    co_return {};
}

// What a test holds now, or, in `failure`, why it could not be read.
QCoro::Task<std::optional<QList<Question>>> SequenceJob::readHeld(QString tableName,
                                                                  QString* failure) {
    QString why;
    std::optional<QList<Question>> held = co_await m_logic.readQuestionsAside(tableName, &why);
    if (!held)
        *failure = u"Не удалось получить вопросы теста: "_s + why;
    co_return held;
}

// Sends one change and reads its status: empty when it was taken (2xx), else why not. The
// step is marked as sent first; `urgent` puts that in the journal before the request goes.
QCoro::Task<QString> SequenceJob::send(SequenceStep& step, QString endpoint, FormFields form,
                                       QString what, bool urgent) {
    const QPointer<SequenceJob> self(this);
    step.sent = true;
    note(urgent);
    const PostOutcome outcome = co_await m_logic.postChecked(endpoint, std::move(form));
    if (!self)
        co_return {};
    if (!outcome.status)
        co_return what + u": "_s + outcome.unanswered;
    if (*outcome.status < 200 || *outcome.status > 299) {
        m_refusedStatus = *outcome.status;
        co_return what + u". "_s + refusal(*outcome.status, step.kind, outcome.reason);
    }
    co_return {};
}

// A post whose fate is unknown is looked for in the test list: there with the same fields, it
// arrived; there with others, the id belongs to another test; not there, it goes again.
QCoro::Task<QString> SequenceJob::postTest(SequenceStep& step) {
    const QPointer<SequenceJob> self(this);
    AppLogic& logic = m_logic;
    const QString what = u"Тест «%1» не создан"_s.arg(step.test.testName);
    if (step.sent) {
        QString why;
        std::optional<QList<Test>> tests = co_await logic.readTestsAside(&why);
        if (!self)
            co_return {};
        if (!tests)
            co_return what + u": "_s + why;
        const auto held = std::ranges::find(*tests, step.test.tableName, &Test::tableName);
        if (held != tests->end()) {
            if (*held == step.test)
                co_return {};
            m_refusedStatus = 409;
            co_return what + u". "_s + refusal(409, Kind::PostTest);
        }
    }
    co_return co_await send(step, QString(wire::endpoint::postTest), testForm(step.test), what,
                            true);
}

QCoro::Task<QString> SequenceJob::removeTest(SequenceStep& step) {
    const QPointer<SequenceJob> self(this);
    AppLogic& logic = m_logic;
    const QString table = step.test.tableName;
    const QString what = u"Тест «%1» не удалён"_s.arg(step.test.testName);
    if (step.keepsBefore && !step.before && !step.sent) {
        // Unset when the read fails: the test is deleted all the same, its undo without them.
        step.before = co_await logic.readQuestionsAside(table);
        if (!self)
            co_return {};
        note(true);
    }
    if (step.sent) {
        QString why;
        std::optional<QList<Test>> tests = co_await logic.readTestsAside(&why);
        if (!self)
            co_return {};
        if (!tests)
            co_return what + u": "_s + why;
        if (std::ranges::find(*tests, table, &Test::tableName) == tests->end())
            co_return {};
    }
    // The form made first: g++ 12 mishandles a braced list among a co_await's arguments.
    FormFields form{{QString(wire::tableName), table}};
    co_return co_await send(step, QString(wire::endpoint::removeTest), std::move(form), what, true);
}

// A new question goes out without a read first, as a single post would; one whose fate is
// unknown is counted among the test's questions: more copies of it than the test held when the
// form was filled, and it arrived.
QCoro::Task<QString> SequenceJob::postQuestion(SequenceStep& step) {
    const QPointer<SequenceJob> self(this);
    const NewQuestion question = step.questions.value_or(QList<NewQuestion>{}).value(0);
    if (step.sent) {
        QString failure;
        std::optional<QList<Question>> held = co_await readHeld(step.tableName, &failure);
        if (!self)
            co_return {};
        if (!held)
            co_return failure;
        const auto copies = std::ranges::count_if(
            *held, [&](const Question& candidate) { return resent(candidate) == question; });
        if (copies > step.present)
            co_return {};
    }
    co_return co_await send(step, QString(wire::endpoint::postQuestion),
                            questionForm(question, step.tableName), postingWhat(question), true);
}

QCoro::Task<QString> SequenceJob::postQuestions(SequenceStep& step) {
    const QPointer<SequenceJob> self(this);
    if (!step.questions) {
        // A copy reads its source once; what it read is kept, so a resumed copy posts the same.
        QString failure;
        std::optional<QList<Question>> source = co_await readHeld(step.sourceTable, &failure);
        if (!self)
            co_return {};
        if (!source)
            co_return failure;
        step.questions = resentAll(*source);
        note(true);
    }
    co_return co_await ensureQuestions(step, *step.questions);
}

// The namesakes are read from the server just before the removal, not taken from a screen: a
// question of the same text added meanwhile by someone else goes back too.
QCoro::Task<QString> SequenceJob::removeQuestion(SequenceStep& step, std::size_t index) {
    const QPointer<SequenceJob> self(this);
    AppLogic& logic = m_logic;
    const QString what = u"Вопрос «%1» не удалён"_s.arg(step.removed.question);
    // A deletion that compares nothing reads the test for its undo alone, and goes on without
    // it should that fail.
    const bool settles = !step.questions || step.sent;
    const bool keeps = step.keepsBefore && !step.before;
    // Nothing of a change the teacher made to a list on show goes out before the test is
    // compared with that list.
    const bool compares = step.opened && !step.sent;
    if (!step.removalDone && (settles || keeps || compares)) {
        QString why;
        std::optional<QList<Question>> held =
            co_await logic.readQuestionsAside(step.tableName, &why);
        if (!self)
            co_return {};
        if (!held && (settles || compares))
            co_return what + u": "_s + why;
        // A test changed since the teacher opened it is left as the other teacher left it.
        if (compares) {
            const QString changed = changeMeanwhile(*step.opened, resentAll(*held));
            if (!changed.isEmpty()) {
                m_changedMeanwhile = true;
                m_onto = planOnto(m_plan, *held);
                co_return u"Тест изменён на сервере: "_s + changed;
            }
        }
        if (held) {
            if (keeps)
                step.before = held;
            settleRemoval(step, index, *held);
        }
        note(true);
    }
    if (!step.removalDone) {
        FormFields form{{QString(wire::question), step.removed.question},
                        {QString(wire::tableName), step.tableName}};
        QString failure = co_await send(step, QString(wire::endpoint::removeQuestion),
                                        std::move(form), what, true);
        if (!self || !failure.isEmpty())
            co_return failure;
        step.removalDone = true;
        note(true);
    }
    co_return co_await ensureQuestions(step, *step.questions);
}

// What the test holds says whether a removal that went out arrived, and which namesakes of the
// removed question go back after it.
void SequenceJob::settleRemoval(SequenceStep& step, std::size_t index,
                                const QList<Question>& held) {
    const QString text = step.removed.question;
    const bool holdsText = std::ranges::any_of(
        held, [&](const Question& question) { return question.question == text; });
    if (step.sent && !holdsText) {
        step.removalDone = true;
        return;
    }
    if (step.questions)
        return;
    QList<NewQuestion> putBack;
    bool removedFound = false;
    const NewQuestion removed = resent(step.removed);
    for (const Question& question : held) {
        if (question.question != text)
            continue;
        const NewQuestion texts = resent(question);
        if (!removedFound && texts == removed)
            removedFound = true;
        else
            putBack.append(texts);
    }
    step.questions = putBack + step.thenPost;
    if (step.namesakesAfter)
        step.questions = namesakesAfter(index, step.known, held);
}

// A plan that posts the list anew after its removals holds the namesakes it knew of; one added
// since goes at the end of that post. Nothing is put back by the removal itself.
QList<NewQuestion> SequenceJob::namesakesAfter(std::size_t index, const QList<NewQuestion>& known,
                                               const QList<Question>& held) {
    const QString text = m_plan.steps.at(index).removed.question;
    QList<Question> knownReceived;
    for (const NewQuestion& question : known)
        knownReceived.append(asReceived(question));
    QList<NewQuestion> found;
    for (const Question& question : held) {
        if (question.question == text)
            found.append(resent(question));
    }
    QList<NewQuestion> extras;
    for (const qsizetype extra : missingQuestions(found, knownReceived))
        extras.append(found.at(extra));
    for (std::size_t later = index + 1; later < m_plan.steps.size(); ++later) {
        SequenceStep& into = m_plan.steps.at(later);
        if (into.kind == Kind::PostQuestions && into.questions) {
            into.questions->append(extras);
            return {};
        }
    }
    return extras; // no post follows: they go back at once
}

// Reads what the test holds and posts, in order, only the wanted questions it does not: a
// question whose post went unanswered, or a server that kept what it was told to remove, gets
// no second copy.
QCoro::Task<QString> SequenceJob::ensureQuestions(SequenceStep& step,
                                                  const QList<NewQuestion>& wanted) {
    const QPointer<SequenceJob> self(this);
    if (wanted.isEmpty())
        co_return {};
    QString failure;
    std::optional<QList<Question>> held = co_await readHeld(step.tableName, &failure);
    if (!self)
        co_return {};
    if (!held)
        co_return failure;
    const QList<qsizetype> missing = missingQuestions(wanted, *held);
    step.present = wanted.size() - missing.size();
    note(false);
    for (const qsizetype index : missing) {
        const NewQuestion& question = wanted.at(index);
        // Not written down first: the test is read again before any of these is sent again.
        QString failure =
            co_await send(step, QString(wire::endpoint::postQuestion),
                          questionForm(question, step.tableName), postingWhat(question), false);
        if (!self || !failure.isEmpty())
            co_return failure;
        ++step.present;
        note(false);
    }
    co_return {};
}
