// The reading behind a search of every test's questions: the match of the typed words, the
// shelf of questions read, and the reading of many tests a few requests at a time.
#include "question_reading.h"

#include "bloc.h"
#include "grade_filter.h"

#include <QPointer>
#include <algorithm>

using namespace Qt::StringLiterals;

QList<qsizetype> matchingQuestions(const QList<Question>& questions, const QStringList& words) {
    QList<qsizetype> kept;
    for (qsizetype i = 0; i < questions.size(); ++i) {
        const Question& q = questions.at(i);
        // The texts joined by a line break, which no word holds.
        QString texts = q.question;
        for (const QStringList* list :
             {&q.answers, &q.correctAnswer, &q.comparable, &q.comparableTo}) {
            for (const QString& item : *list)
                texts += u'\n' + item;
        }
        const QString folded = foldForGradeFilter(texts);
        if (std::ranges::all_of(words, [&](const QString& word) { return folded.contains(word); }))
            kept.append(i);
    }
    return kept;
}

QuestionShelf& QuestionShelf::of(AppLogic& logic) {
    if (auto* shelf = logic.findChild<QuestionShelf*>(QString(), Qt::FindDirectChildrenOnly))
        return *shelf;
    return *new QuestionShelf(logic);
}

QuestionShelf::QuestionShelf(AppLogic& logic)
    : QObject(&logic) {
    // The questions screen's list is the newest word on its test, after any change made here.
    connect(&logic, &AppLogic::questionListStream, this,
            [this, &logic](const QList<Question>& questions) {
                if (logic.currentTest() && m_questions.contains(logic.currentTest()->tableName))
                    keep(logic.currentTest()->tableName, questions);
            });
}

const QList<Question>* QuestionShelf::find(const QString& tableName) const {
    const auto found = m_questions.constFind(tableName);
    return found == m_questions.constEnd() ? nullptr : &*found;
}

void QuestionShelf::keep(const QString& tableName, QList<Question> questions) {
    m_questions.insert(tableName, std::move(questions));
}

QCoro::Task<std::optional<QList<Question>>> QuestionShelf::read(AppLogic& logic,
                                                                QString tableName) {
    if (const QList<Question>* kept = find(tableName))
        co_return *kept;
    const QPointer<QuestionShelf> self(this);
    std::optional<QList<Question>> read = co_await logic.readQuestionsAside(tableName);
    if (read && self)
        keep(tableName, *read);
    co_return read;
}

QuestionRead::QuestionRead(AppLogic& logic, QList<Test> tests, QObject* parent)
    : QObject(parent)
    , m_logic(&logic)
    , m_tests(std::move(tests))
    , m_read(m_tests.size()) {}

QuestionRead::~QuestionRead() = default;

void QuestionRead::start() {
    if (m_workers > 0 || m_stopped)
        return;
    const int workers = int(std::min<qsizetype>(parallel, m_tests.size()));
    m_workers = workers;
    if (workers == 0) {
        Q_EMIT finished();
        return;
    }
    for (int i = 0; i < workers; ++i)
        worker(); // not awaited: each ends when no test is left
}

void QuestionRead::stop() {
    if (m_stopped || m_workers == 0)
        return;
    m_stopped = true;
    Q_EMIT finished();
}

QCoro::Task<> QuestionRead::worker() {
    // The search screen may close, and this reading go, while a worker waits: nothing of it
    // is touched after an answer unless it is still there. The shelf keeps what it reads anyway.
    const QPointer<QuestionRead> self(this);
    QuestionShelf& shelf = QuestionShelf::of(*m_logic);
    while (!m_stopped && m_next < m_tests.size()) {
        const qsizetype index = m_next++;
        const QString tableName = m_tests.at(index).tableName;
        std::optional<QList<Question>> read = co_await shelf.read(*m_logic, tableName);
        if (!self)
            co_return;
        if (m_stopped)
            break;
        m_read[index] = std::move(read);
        ++m_done;
        if (!m_read.at(index))
            ++m_failed;
        Q_EMIT testRead(index);
    }
    if (--m_workers == 0 && !m_stopped)
        Q_EMIT finished();
}
