/*
 * Builds the cards for grades, tests and questions, and routes taps, keys and menus on them to
 * callbacks. ActiveCard holds the open and remove callbacks and one list of actions, which feeds
 * its context menu, its double-click and its shortcut keys alike. Grade and test cards are built
 * with empty lines and filled afterwards, so one card can be given another row; a question card is
 * built for one question. The context widget passed around serves for measuring and is not made
 * the parent.
 */
#include "cards/widgets.h"

#include "accessibility.h"
#include "cards/card_line.h"
#include "cards/first_paint.h"
#include "helper.h"
#include "icons.h"
#include "question_types.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The waste bin of a card; its description says what it deletes, for a screen reader.
QToolButton* binButton(std::function<void()> remove, const QString& what, QWidget* parent) {
    auto* bin = new QToolButton(parent);
    bin->setObjectName(u"binButton"_s);
    bin->setIcon(icon(Icon::Bin));
    bin->setIconSize(QSize(24, 24));
    bin->setAutoRaise(true);
    bin->setCursor(Qt::PointingHandCursor);
    bin->setAccessibleName(u"Удалить"_s);
    bin->setToolTip(withKeys(bin->accessibleName(), QKeySequence::Delete));
    bin->setAccessibleDescription(what);
    QObject::connect(bin, &QToolButton::clicked, bin, [remove = std::move(remove)] { remove(); });
    return bin;
}

// One column of a question card: left-aligned lines that share the room by weight alone,
// so a long text is cut short at the column's edge instead of widening it.
QWidget* weightedColumn(const QStringList& lines, QWidget* card) {
    auto* column = new QWidget(card);
    // Ignored makes the layout disregard the width hint, so the stretch factor given in
    // questionCard() decides the column's width.
    column->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addStretch(1);
    for (const QString& line : lines)
        layout->addWidget(new CardLine(line, CardLine::Width::Shares, column));
    layout->addStretch(1);
    return column;
}

} // namespace

Card::Card(QWidget* parent)
    : QFrame(parent) {
    setObjectName(u"card"_s);
    setAttribute(Qt::WA_StyledBackground);
}

Card::~Card() = default;

QLabel* Card::text(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Text that looks like markup is shown as typed.
    label->setTextFormat(Qt::PlainText);
    label->setAccessibleName(text);
    return label;
}

ActiveCard::ActiveCard(std::function<void()> open, std::function<void()> remove) {
    setFocusPolicy(Qt::StrongFocus);
    setActions(std::move(open), std::move(remove));
}

ActiveCard::~ActiveCard() = default;

// Either callback may be empty: its tap or key then does nothing of its own here. The hand cursor
// shows while a tap opens something.
void ActiveCard::setActions(std::function<void()> open, std::function<void()> remove) {
    // The cursor only when it changes: a scrolled list sets a card's actions on every step.
    const bool hasCursor = testAttribute(Qt::WA_SetCursor);
    if (open && !hasCursor)
        setCursor(Qt::PointingHandCursor);
    else if (!open && hasCursor)
        unsetCursor();
    m_open = std::move(open);
    m_remove = std::move(remove);
}

// Replaces the whole list; an empty one sends a context menu request on to the base class.
void ActiveCard::setMenu(CardActions actions) {
    m_menu = std::move(actions);
}

void ActiveCard::contextMenuEvent(QContextMenuEvent* event) {
    if (m_menu.isEmpty()) {
        Card::contextMenuEvent(event);
        return;
    }
    // A request from the keyboard has no pointer position worth using, so the menu opens at a
    // fixed place on the card.
    openMenu(event->reason() == QContextMenuEvent::Mouse ? event->globalPos() : menuCorner());
}

// Qt sends press, release, double-click, release. The first release has cleared m_pressed, so when
// a default action runs here and returns, the last release is no tap. Without a default action the
// base class handles the double-click as another press, which sets m_pressed again, and the last
// release counts as a second tap.
void ActiveCard::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        for (const CardAction& action : std::as_const(m_menu)) {
            if (action.isDefault) {
                action.run();
                return;
            }
        }
    }
    Card::mouseDoubleClickEvent(event);
}

void ActiveCard::mousePressEvent(QMouseEvent* event) {
    // A press of another button clears the mark, so a tap needs the left button at both ends.
    m_pressed = event->button() == Qt::LeftButton;
    Card::mousePressEvent(event);
}

void ActiveCard::mouseReleaseEvent(QMouseEvent* event) {
    // A press that wanders off the body before its release is no tap.
    const bool tap = m_pressed && event->button() == Qt::LeftButton &&
                     rect().contains(event->position().toPoint());
    m_pressed = false;
    // The callback must not delete the card on the spot, since the base handler is called on it
    // afterwards; deleteLater() fits.
    if (tap && m_open)
        m_open();
    Card::mouseReleaseEvent(event);
}

// The order sets the priority: opening and removing come before the menu's own keys. key() leaves
// out modifiers, so Ctrl+Enter opens too, while the actions' keys must match with their modifiers.
// With no open callback, as on a grade card, Enter goes on to actionOfKeys(). A key nobody here
// wants reaches the base class, which leaves it to the parent.
void ActiveCard::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && m_open)
        m_open();
    else if (key == Qt::Key_Delete && m_remove)
        m_remove();
    else if (!m_menu.isEmpty() &&
             (key == Qt::Key_Menu ||
              event->keyCombination() == QKeyCombination(Qt::ShiftModifier, Qt::Key_F10)))
        openMenu(menuCorner());
    else if (const CardAction* action = actionOfKeys(event->keyCombination()))
        action->run();
    else
        Card::keyPressEvent(event);
}

QPoint ActiveCard::menuCorner() const {
    // For a card 80 pixels high this is the point (16, 40), in screen coordinates.
    return mapToGlobal(QPoint(16, height() / 2));
}

// The first action holding the keys wins. The pointer leads into m_menu, so it holds until the
// next setMenu(); null means no match.
const CardAction* ActiveCard::actionOfKeys(QKeyCombination keys) const {
    for (const CardAction& action : m_menu) {
        if (action.keys.contains(keys))
            return &action;
    }
    return nullptr;
}

void ActiveCard::openMenu(const QPoint& at) {
    // A child of the card, so a card dropped by its list takes its menu along.
    auto* menu = new QMenu(this);
    menu->setObjectName(u"cardMenu"_s);
    // popup() returns at once, so the menu outlives this call and deletes itself when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setAccessibleName(u"Действия: "_s + accessibleName());
    for (const CardAction& entry : std::as_const(m_menu)) {
        // The text after the tab is drawn as the entry's key, and a screen reader reads it.
        QAction* action = menu->addAction(
            entry.keyName.isEmpty() ? entry.text : entry.text + u'\t' + entry.keyName);
        if (entry.isDefault)
            menu->setDefaultAction(action);
        // Each entry keeps its own copy of the callback, so a setMenu() while the menu is open
        // does not change what its entries run.
        connect(action, &QAction::triggered, this, [run = entry.run] { run(); });
    }
    menu->popup(at);
}

GradeCard::GradeCard(const QWidget* context)
    : ActiveCard(nullptr, nullptr) {
    setFixedHeight(getHeight(context));
    // Each line asks for its text's width, so the grade stands midway between the test and the
    // class however long their texts.
    m_user = new CardLine({}, CardLine::Width::Keeps, this);
    m_user->setObjectName(u"user"_s);
    m_test = new CardLine({}, CardLine::Width::Keeps, this);
    m_grade = new CardLine({}, CardLine::Width::Keeps, this);
    m_class = new CardLine({}, CardLine::Width::Keeps, this);

    auto* left = new QVBoxLayout;
    left->setSpacing(2);
    left->addWidget(m_user);
    left->addWidget(m_test);
    left->addStretch(1);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->addLayout(left);
    row->addStretch(1);
    row->addWidget(m_grade, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(m_class, 0, Qt::AlignVCenter);
    markFirstCardPaint(this);
}

GradeCard::~GradeCard() = default;

void GradeCard::setOpenPupil(std::function<void()> open) {
    // Enter and a double-click, not a tap: a tap on a grade row only focuses it, as it always has.
    setMenu({{u"Все оценки ученика"_s,
              u"Enter"_s,
              {QKeyCombination(Qt::Key_Return), QKeyCombination(Qt::Key_Enter),
               QKeyCombination(Qt::KeypadModifier, Qt::Key_Enter)},
              std::move(open),
              true}});
}

void GradeCard::setRow(const GradeRowTexts& grade) {
    m_user->setLine(grade.user);
    m_test->setLine(u"Тест: "_s + grade.testName);
    m_grade->setLine(u"Оценка: "_s + grade.grade);
    m_class->setLine(u"Класс "_s + grade.classText);
    // The card's own name joins all four texts, so that the row is read as one item; it must be
    // set again with every row, or the previous one would be announced.
    setAccessibleName(grade.user + u", тест: "_s + grade.testName + u", оценка: "_s + grade.grade +
                      u", класс "_s + grade.classText);
}

// The card comes back filled but without a parent from here; the caller places it.
GradeCard* gradeCard(const GradeRowTexts& grade, const QWidget* context) {
    auto* card = new GradeCard(context);
    card->setRow(grade);
    return card;
}

// {"1", "2"} gives "[1, 2]"; both an empty list and a list of one empty text give "[]".
QString listText(const QStringList& items) {
    return u'[' + items.join(u", "_s) + u']';
}

TestCard::TestCard(const QWidget* context) {
    setObjectName(u"testCard"_s);
    setFixedHeight(getHeight(context));

    // The body is a card within the card, with the bin beside it and not inside, so pressing the
    // bin is no tap on the body, and the focus and the keys belong to the body.
    m_body = new ActiveCard(nullptr, nullptr);
    m_body->setParent(this);
    m_name = new CardLine({}, CardLine::Width::Shares, m_body);
    m_author = new CardLine({}, CardLine::Width::Shares, m_body);
    m_class = new CardLine({}, CardLine::Width::Keeps, m_body);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    lines->addStretch(1);
    lines->addWidget(m_name);
    lines->addWidget(m_author);
    lines->addStretch(1);
    auto* inside = new QHBoxLayout(m_body);
    inside->setContentsMargins(16, 6, 16, 6);
    inside->setSpacing(12);
    inside->addLayout(lines, 1);
    inside->addWidget(m_class, 0, Qt::AlignVCenter);

    // The lambda reads m_remove at the click, so one connection serves every test the card is
    // given later.
    m_bin = binButton([this] { m_remove(); }, {}, this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(m_body, 1);
    layout->addWidget(m_bin, 0, Qt::AlignVCenter);
}

TestCard::~TestCard() = default;

void TestCard::setTest(const Test& test, std::function<void()> remove, std::function<void()> open) {
    m_name->setLine(u"Тест: "_s + test.testName);
    m_author->setLine(u"Автор: "_s + test.author);
    m_class->setLine(u"Класс "_s + test.classNumber);
    // text() holds the whole line even where the drawn one is cut short, so the spoken summary is
    // complete.
    const QString summary = m_name->text() + u", "_s + m_author->text() + u", "_s + m_class->text();
    m_body->setAccessibleName(summary);
    m_bin->setAccessibleDescription(summary);
    // Copied here and moved on the next line: the bin and the Delete key on the body run the same
    // removal. The copy must come first.
    m_remove = remove;
    m_body->setActions(std::move(open), std::move(remove));
}

void TestCard::setMenu(CardActions actions) {
    m_body->setMenu(std::move(actions));
}

TestCard* testCard(const Test& test, const QWidget* context, std::function<void()> remove,
                   std::function<void()> open) {
    auto* card = new TestCard(context);
    card->setTest(test, std::move(remove), std::move(open));
    return card;
}

Card* questionCard(const Question& question, const QWidget* context, std::function<void()> remove) {
    return questionCard(question, context, std::move(remove), {});
}

Card* questionCard(const Question& question, const QWidget* context, std::function<void()> remove,
                   CardActions actions) {
    // A copy of `remove` serves the Delete key; the original is moved to the bin below. With no
    // open callback a tap does nothing of its own.
    auto* card = new ActiveCard(nullptr, remove);
    card->setMenu(std::move(actions));
    card->setFixedHeight(getHeight(context));
    card->setAccessibleName(question.question);

    QStringList heading{question.question};
    QStringList details;
    // For a type that is not found, the heading is the question alone and the details stay empty;
    // the empty column still takes its share, so the score keeps its place.
    if (const QuestionType* type = questionTypeOf(question.type)) {
        heading.append(type->cardLine);
        if (type->kind == QuestionKind::Matching) {
            details = {u"Сопоставимое: "_s + listText(question.comparable),
                       u"Сопоставляемое: "_s + listText(question.comparableTo),
                       u"Верная последовательность: "_s + listText(question.correctAnswer)};
        } else {
            details = {u"Варианты: "_s + listText(question.answers),
                       u"Верный ответ: "_s + listText(question.correctAnswer)};
        }
    }

    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 4, 8, 4);
    row->setSpacing(0);
    // The weights are 4, 4 and 1: of 900 pixels left after margins and gap, the columns get 400
    // each and the end 100. If the end needs 140, the columns share the other 760, 380 each.
    row->addWidget(weightedColumn(heading, card), 4);
    row->addSpacing(getWidth(context, 0.03));
    row->addWidget(weightedColumn(details, card), 4);

    // The weight-1 part keeps at least the room of the score and the bin, so neither is cut.
    auto* end = new QWidget(card);
    auto* endRow = new QHBoxLayout(end);
    endRow->setContentsMargins(8, 0, 0, 0);
    endRow->setSpacing(2);
    endRow->addStretch(1);
    endRow->addWidget(Card::text(u"Балл: "_s + question.score, end), 0, Qt::AlignVCenter);
    endRow->addWidget(binButton(std::move(remove), u"Вопрос: "_s + question.question, end), 0,
                      Qt::AlignVCenter);
    row->addWidget(end, 1);
    return card;
}
