// Finding a question in every test shown: the reading, the words and the results.
#include "screens/question_search.h"

#include "bloc.h"
#include "grade_filter.h"
#include "lists/lazy_list.h"
#include "question_reading.h"
#include "russian_plural.h"
#include "screen_stack.h"
#include "screens/test_questions.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

QLabel* line(const QString& objectName, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    return label;
}

} // namespace

// Builds the widgets only; reading starts in attach(), when there is an AppLogic to read through.
// A test is known by its place in m_tests from here on, so that list must keep its order while the
// screen lives.
QuestionSearch::QuestionSearch(QList<Test> tests, QWidget* parent)
    : Screen(u"Поиск по вопросам"_s, parent)
    , m_tests(std::move(tests)) {
    setBackButton();
    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(LazyList::margin, LazyList::margin, LazyList::margin, 0);

    m_field = new QLineEdit(body);
    m_field->setObjectName(u"questionSearch"_s);
    m_field->setAccessibleName(u"Слова для поиска"_s);
    m_field->setPlaceholderText(u"Слова из вопроса или его ответов"_s);
    m_field->setClearButtonEnabled(true);
    connect(m_field, &QLineEdit::textChanged, this, &QuestionSearch::setWords);
    // Enter in the field goes to the results.
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        // m_results is created further down, which is fine because the member is read when Enter
        // is pressed and not when the connection is made.
        if (m_results->count() > 0) {
            m_results->setFocus(Qt::OtherFocusReason);
            // A line chosen earlier stays the current one; the first is taken only when there is
            // none.
            if (!m_results->currentItem())
                m_results->setCurrentRow(0);
        }
    });
    column->addWidget(m_field);

    auto* reading = new QHBoxLayout;
    m_progress = new QProgressBar(body);
    m_progress->setObjectName(u"searchProgress"_s);
    m_progress->setAccessibleName(u"Прочитано тестов"_s);
    m_progress->setRange(0, int(m_tests.size()));
    m_progress->setValue(0);
    reading->addWidget(m_progress, 1);
    m_stop = new QPushButton(u"Остановить"_s, body);
    m_stop->setAccessibleName(u"Остановить"_s);
    reading->addWidget(m_stop);
    column->addLayout(reading);
    m_status = line(u"searchStatus"_s, body);
    column->addWidget(m_status);
    m_count = line(u"searchCount"_s, body);
    column->addWidget(m_count);

    m_results = new QListWidget(body);
    m_results->setObjectName(u"searchResults"_s);
    m_results->setAccessibleName(u"Найденные вопросы"_s);
    m_results->setWordWrap(true);
    m_results->setUniformItemSizes(false);
    // The row in the list widget is also the index in m_hits, which is what open() expects.
    connect(m_results, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { open(m_results->row(item)); });
    column->addWidget(m_results, 1);
    setBody(body);
    setFocusProxy(m_field);
}

QuestionSearch::~QuestionSearch() = default;

void QuestionSearch::attach(AppLogic& shared) {
    Screen::attach(shared);
    m_read = new QuestionRead(shared, m_tests, this);
    // The signals are connected before start(), so that no test read early can be missed. Each
    // test adds its own hits as it arrives, and results grow while the rest are still being read.
    connect(m_read, &QuestionRead::testRead, this, [this](qsizetype test) {
        addHits(test);
        showProgress();
    });
    connect(m_read, &QuestionRead::finished, this, &QuestionSearch::showProgress);
    connect(m_stop, &QPushButton::clicked, m_read, &QuestionRead::stop);
    showProgress();
    m_read->start();
}

// An edit that leaves the same list of words returns early, so the results are not rebuilt and the
// current line is not lost.
void QuestionSearch::setWords(const QString& text) {
    QStringList words = gradeFilterWords(text);
    if (words == m_words)
        return;
    m_words = std::move(words);
    showAll();
}

// Starts over from what has been read so far, with no new reading: tests not yet read add nothing
// now and come in through testRead with the new words. Before attach() there is no reader, and
// only the lists are emptied.
void QuestionSearch::showAll() {
    m_hits.clear();
    m_results->clear();
    if (m_read) {
        for (qsizetype test = 0; test < m_tests.size(); ++test)
            addHits(test);
    }
    showProgress();
}

// Results keep the order of the tests in the list, whatever order their answers come in, so
// that a line does not move once read; a test's results go in before those of the tests after it.
void QuestionSearch::addHits(qsizetype test) {
    // Empty for a test that has not been read, which then has nothing to search. With no words
    // there are no results, rather than every question.
    const std::optional<QList<Question>>& questions = m_read->questions(test);
    if (m_words.isEmpty() || !questions)
        return;
    // Finds the first hit of a later test. With hits of tests 0, 0 and 3, those of test 2 go in
    // from row 2, and the hit of test 3 moves down; when there is no later test, the row is the
    // end of the list.
    const auto after =
        std::ranges::find_if(m_hits, [&](const Hit& hit) { return hit.test > test; });
    int row = int(after - m_hits.begin());
    for (const qsizetype question : matchingQuestions(*questions, m_words)) {
        // Both lists take the new entry at the same row. open() looks up a line by its row in
        // m_hits, so inserting into one alone would make the lines after it open other questions.
        m_hits.insert(row, {test, question});
        m_results->insertItem(row, m_tests.at(test).testName + u" — "_s +
                                       questions->at(question).question);
        ++row;
    }
}

// Tells three states apart by the reader's figures: running, stopped early (5 of 12 done and not
// running) and complete. Called after each test, at the end of reading and on new words, as the
// count of results depends on all of them.
void QuestionSearch::showProgress() {
    if (!m_read)
        return;
    const qsizetype done = m_read->done(), total = m_read->total();
    m_progress->setValue(int(done));
    const bool running = m_read->running();
    m_stop->setEnabled(running);
    QString status;
    if (running)
        status =
            u"Прочитано %1 из %2"_s.arg(done).arg(countOf(total, Noun::Test, NounCase::Genitive));
    else if (done < total)
        status = u"Остановлено: прочитано %1 из %2"_s.arg(done).arg(
            countOf(total, Noun::Test, NounCase::Genitive));
    else
        status = u"Прочитаны вопросы всех тестов: "_s + countOf(total, Noun::Test);
    // Added to any of the three states, so that a search with unread tests does not look complete.
    if (m_read->failed() > 0)
        status += u". Не удалось прочитать: "_s + countOf(m_read->failed(), Noun::Test);
    m_status->setText(status);
    m_status->setAccessibleName(status);
    const QString count = m_words.isEmpty()
                              ? u"Введите слова, которые есть в вопросе или в его ответах"_s
                              : u"Найдено: "_s + countOf(m_hits.size(), Noun::Question);
    // Only a changed count is announced. A test read without a hit leaves the count as it was, and
    // a screen reader would otherwise repeat it for test after test.
    if (count != m_count->text()) {
        m_count->setText(count);
        m_count->setAccessibleName(count);
        QAccessibleEvent changed(m_count, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&changed);
    }
}

void QuestionSearch::open(int row) {
    if (row < 0 || row >= m_hits.size() || !appLogic)
        return;
    const Hit hit = m_hits.at(row);
    // A hit exists only for a test whose questions were there in addHits(), so the optional is
    // read without asking again.
    const QList<Question>& questions = *m_read->questions(hit.test);
    // Listens before the signal goes out, so that the list fetched for this opening cannot arrive
    // before there is a connection to receive it.
    focusOnArrival(questions.at(hit.question).question, hit.question);
    Q_EMIT openWanted(m_tests.at(hit.test));
}

// The questions screen is pushed once its test's questions have been fetched and shows them on
// a later turn: the focus goes to the question then, by its place, or by its text when the list
// has changed since it was read.
void QuestionSearch::focusOnArrival(const QString& questionText, qsizetype row) {
    // The connection is to serve once. Its handle is shared because the lambda is made before
    // connect() returns the handle, yet has to disconnect by it when the first list arrives.
    auto connection = std::make_shared<QMetaObject::Connection>();
    // The user may leave the search before the queued call runs, and this pointer turns null if
    // the screen has been deleted by then.
    const QPointer<QuestionSearch> self(this);
    *connection = connect(
        appLogic, &AppLogic::questionListStream, this,
        [self, connection, questionText, row](const QList<Question>& questions) {
            QObject::disconnect(*connection);
            // The screen's own delivery of the list is queued behind this one: after it.
            QMetaObject::invokeMethod(
                self,
                [self, questionText, row, questions] {
                    if (self)
                        self->focusQuestion(questions, questionText, row);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void QuestionSearch::focusQuestion(const QList<Question>& questions, const QString& questionText,
                                   qsizetype row) {
    // The top of the stack may be some other screen by now, or there may be no stack; the focus is
    // then left where it is.
    auto* screen = stack() ? qobject_cast<TestQuestions*>(stack()->top()) : nullptr;
    auto* list = screen ? screen->findChild<LazyList*>(u"questionList"_s) : nullptr;
    if (!list)
        return;
    // The place counts first, so that of two questions with the same text the one chosen is found.
    // If row 4 now holds another text, or the list is shorter, the search takes the first question
    // with that text.
    qsizetype at = row < questions.size() && questions.at(row).question == questionText ? row : -1;
    for (qsizetype i = 0; at < 0 && i < questions.size(); ++i) {
        if (questions.at(i).question == questionText)
            at = i;
    }
    // A question that is no longer in the list leaves at at -1, and the focus does not move.
    if (at >= 0)
        list->focusRow(at);
}
