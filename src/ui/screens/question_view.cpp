// A question read whole: beside the list on a wide window, as its own screen on a narrow one.
#include "screens/question_view.h"

#include "cards/question_panel.h"
#include "lists/lazy_list.h"
#include "screen_stack.h"

#include <QApplication>
#include <QKeyEvent>

using namespace Qt::StringLiterals;

QuestionView::QuestionView(const Question& question, QWidget* parent)
    : Screen(u"Вопрос целиком"_s, parent) {
    setBackButton();
    auto* panel = new QuestionPanel(this);
    panel->setQuestion(question);
    setBody(panel);
    // The stack focuses a screen it shows: the panel then takes the keys that scroll it.
    setFocusProxy(panel);
}

QuestionView::~QuestionView() = default;

QuestionReading::QuestionReading(Screen* screen, LazyList* list, QuestionPanel* panel,
                                 QuestionAt questionAt)
    : QObject(screen)
    , m_screen(screen)
    , m_list(list)
    , m_panel(panel)
    , m_questionAt(std::move(questionAt)) {
    m_panel->hide();
    m_screen->installEventFilter(this);
    // The panel keeps the last question read while the focus is elsewhere, in the panel say.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && m_list->isAncestorOf(now)) {
            const qsizetype row = m_list->focusedRow();
            if (row >= 0 && row != m_row) {
                m_row = row;
                m_panel->setQuestion(m_questionAt(row));
            }
        }
    });
}

QuestionReading::~QuestionReading() = default;

void QuestionReading::watchCard(QWidget* card) {
    card->installEventFilter(this);
    if (!m_refreshing) {
        m_refreshing = true;
        QMetaObject::invokeMethod(this, &QuestionReading::refresh, Qt::QueuedConnection);
    }
}

void QuestionReading::refresh() {
    m_refreshing = false;
    // The focused card may stand for another row now, or its row for another question.
    if (const qsizetype focused = m_list->focusedRow(); focused >= 0)
        m_row = focused;
    // None read yet: the first question, so that a wide window opens on one read whole.
    if (m_row < 0)
        m_row = 0;
    const std::optional<Question> question = m_questionAt(m_row);
    if (question != m_panel->question())
        m_panel->setQuestion(question);
    if (!question)
        m_row = -1;
}

bool QuestionReading::wide() const {
    return m_screen->width() >= panelWidth;
}

bool QuestionReading::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_screen && event->type() == QEvent::Resize) {
        m_panel->setVisible(wide());
    } else if (watched != m_screen && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        auto* card = static_cast<QWidget*>(watched);
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier && !wide() &&
            card->hasFocus()) {
            // The row of the card pressed, as the list holds it now.
            const qsizetype row = m_list->focusedRow();
            if (const std::optional<Question> question =
                    row >= 0 ? m_questionAt(row) : std::nullopt) {
                m_screen->stack()->push(new QuestionView(*question));
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}
