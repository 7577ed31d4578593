// The tests screen's filter: the field, its count and the tests it keeps.
#include "screens/tests_filter.h"

#include "accessibility.h"
#include "grade_filter.h"
#include "lists/lazy_list.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <numeric>

using namespace Qt::StringLiterals;

TestsFilterBar::TestsFilterBar(QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(LazyList::margin, 0, LazyList::margin, 0);
    m_field = new QLineEdit(this);
    m_field->setObjectName(u"testFilter"_s);
    m_field->setAccessibleName(u"Фильтр тестов"_s);
    m_field->setPlaceholderText(u"Название, идентификатор, автор или класс"_s);
    m_field->setClearButtonEnabled(true);
    m_field->installEventFilter(this);
    connect(m_field, &QLineEdit::textChanged, this, &TestsFilterBar::setText);
    column->addWidget(m_field);
    m_count = new QLabel(this);
    m_count->setObjectName(u"testFilterCount"_s);
    m_count->setAlignment(Qt::AlignHCenter);
    m_count->hide();
    column->addWidget(m_count);
    hide();
}

TestsFilterBar::~TestsFilterBar() = default;

namespace {

// Enough for the words of one search typed and taken back letter by letter.
constexpr qsizetype recentKept = 64;

} // namespace

void TestsFilterBar::open() {
    // Folding a district's tests takes a frame or two: it is done here rather than on the
    // first keystroke.
    if (!m_index)
        m_index.emplace(m_tests);
    show();
    m_field->setFocus(Qt::ShortcutFocusReason);
    m_field->selectAll();
}

void TestsFilterBar::close() {
    if (isHidden())
        return;
    const bool hadFocus = m_field->hasFocus();
    m_field->clear();
    hide();
    if (hadFocus)
        Q_EMIT focusLeft();
}

void TestsFilterBar::setTests(const QList<Test>& tests) {
    m_tests = tests;
    m_index.reset();
    m_recent.clear();
    if (isVisible())
        m_index.emplace(m_tests);
    apply(false);
}

bool TestsFilterBar::eventFilter(QObject* watched, QEvent* event) {
    // Escape in the field closes the filter, before the screen's own Escape goes back.
    if (watched == m_field &&
        (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
        static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
        event->accept();
        if (event->type() == QEvent::KeyPress)
            close();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TestsFilterBar::setText(const QString& text) {
    QStringList words = gradeFilterWords(text);
    if (words == m_words)
        return;
    const bool narrowing = testFilterNarrows(m_words, words);
    m_words = std::move(words);
    apply(narrowing);
    // Typed in the field, the count is said once the typing pauses (not as Escape clears it).
    if (m_field->hasFocus() && !m_words.isEmpty())
        announce(m_field, u"Показано %1 из %2"_s.arg(m_shown.size()).arg(m_tests.size()));
    Q_EMIT shownChanged();
}

void TestsFilterBar::apply(bool narrowing) {
    if (m_words.isEmpty()) {
        m_shown.resize(m_tests.size());
        std::iota(m_shown.begin(), m_shown.end(), qsizetype(0));
    } else {
        if (!m_index)
            m_index.emplace(m_tests);
        const auto recent =
            std::ranges::find(m_recent, m_words, &decltype(m_recent)::value_type::first);
        if (recent != m_recent.end())
            m_shown = recent->second;
        else
            m_shown = narrowing ? m_index->keep(m_shown, m_words) : m_index->keep(m_words);
        if (recent == m_recent.end()) {
            if (m_recent.size() == recentKept)
                m_recent.removeFirst();
            m_recent.append({m_words, m_shown});
        }
    }
    const bool hiding = m_shown.size() < m_tests.size();
    if (hiding) {
        m_count->setText(u"Показано %1 из %2"_s.arg(m_shown.size()).arg(m_tests.size()));
        m_count->setAccessibleName(m_count->text());
    }
    m_count->setVisible(hiding);
}
