/*
 * Builds the cards for grades, tests and questions out of plain-text labels in box layouts, with
 * heights taken from a context widget. Test and question cards use ActiveCard, which turns taps
 * and keys into callbacks, and a bin button that runs the same remove callback as the Delete key.
 * The cards come back without a parent, so the caller has to place them in one or delete them.
 */
#include "widgets.h"

#include "helper.h"
#include "icons.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// A card body that takes the keyboard focus and runs its actions on a tap,
// Enter (open) and Delete (remove); either action may be absent.
class ActiveCard final : public Card {
public:
    ActiveCard(std::function<void()> open, std::function<void()> remove)
        : m_open(std::move(open)), m_remove(std::move(remove))
    {
        setFocusPolicy(Qt::StrongFocus);
        // The hand cursor appears only where a tap does something.
        if (m_open)
            setCursor(Qt::PointingHandCursor);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // Pressing another button while the left one is held clears the mark, so the left release
        // that follows is no tap.
        m_pressed = event->button() == Qt::LeftButton;
        Card::mousePressEvent(event);
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // A press that wanders off the body before its release is no tap.
        const bool tap = m_pressed && event->button() == Qt::LeftButton &&
                         rect().contains(event->position().toPoint());
        // Cleared on any release, tap or not, so one press can open the card once at most.
        m_pressed = false;
        if (tap && m_open)
            m_open();
        Card::mouseReleaseEvent(event);
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        const int key = event->key();
        // Return is the main key and Enter the one on the number pad. A key whose action is absent
        // falls through to the base class, which leaves it for the parent widget: so Enter on a
        // question card, which has no open action.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && m_open)
            m_open();
        else if (key == Qt::Key_Delete && m_remove)
            m_remove();
        else
            Card::keyPressEvent(event);
    }

private:
    // Either may be empty, so it is tested before each call.
    std::function<void()> m_open;
    std::function<void()> m_remove;
    bool m_pressed = false;
};

// The waste bin of a card; its description says what it deletes, for a screen reader.
QToolButton* binButton(std::function<void()> remove, const QString& what, QWidget* parent)
{
    auto* bin = new QToolButton(parent);
    bin->setObjectName(u"binButton"_s);
    bin->setIcon(icon(Icon::Bin));
    bin->setIconSize(QSize(24, 24));
    bin->setAutoRaise(true);
    bin->setCursor(Qt::PointingHandCursor);
    // The name is the same on every bin; the description below tells them apart.
    bin->setAccessibleName(u"Удалить"_s);
    bin->setAccessibleDescription(what);
    // Unlike ActiveCard, the bin calls its action untested, so `remove` must not be empty. With
    // the bin as context, the connection ends when the button is deleted.
    QObject::connect(bin, &QToolButton::clicked, bin, [remove = std::move(remove)] { remove(); });
    return bin;
}

// One column of a question card: left-aligned lines that share the room by weight alone,
// so a long text is cut at the column's edge instead of widening it.
QWidget* weightedColumn(const QStringList& lines, QWidget* card)
{
    auto* column = new QWidget(card);
    column->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // This stretch and the equal one after the lines keep them centred in height.
    layout->addStretch(1);
    for (const QString& line : lines) {
        QLabel* label = Card::text(line, column);
        // The labels ignore their own width too, so the layout may squeeze them below the length
        // of their text.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        layout->addWidget(label);
    }
    layout->addStretch(1);
    return column;
}

QString typeLine(const QString& type)
{
    if (type == "wr"_L1)
        return u"Тип: произвольный ответ"_s;
    if (type == "ch"_L1)
        return u"Тип: выбрать ответ"_s;
    if (type == "co"_L1)
        return u"Тип: сопоставление"_s;
    // An unknown type gives an empty line, which questionCard leaves out of the heading.
    return {};
}

} // namespace

Card::Card(QWidget* parent) : QFrame(parent)
{
    setObjectName(u"card"_s);
    setAttribute(Qt::WA_StyledBackground);
}

Card::~Card() = default;

QLabel* Card::text(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // User names, test names and answers come from outside, so tags in them are shown as text, not
    // rendered.
    label->setTextFormat(Qt::PlainText);
    label->setAccessibleName(text);
    return label;
}

Card* gradeCard(const QString& classText, const QWidget* context, const QString& grade,
                const QString& testName, const QString& user)
{
    auto* card = new Card;
    card->setFixedHeight(getHeight(context));

    auto* left = new QVBoxLayout;
    left->setSpacing(2);
    QLabel* userLabel = Card::text(user, card);
    userLabel->setObjectName(u"user"_s);
    left->addWidget(userLabel);
    left->addWidget(Card::text(u"Тест: "_s + testName, card));
    left->addStretch(1);

    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 10, 16, 10);
    row->addLayout(left);
    // The two equal stretches put the grade midway between the left texts and the class, which is
    // off the card's centre when those differ in width.
    row->addStretch(1);
    row->addWidget(Card::text(u"Оценка: "_s + grade, card), 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(Card::text(u"Класс "_s + classText, card), 0, Qt::AlignVCenter);

    card->setAccessibleName(user + u", тест: "_s + testName + u", оценка: "_s + grade + u", класс "_s + classText);
    return card;
}

QString listText(const QStringList& items)
{
    // "Рим" and "Милан" become "[Рим, Милан]"; an empty list becomes "[]".
    return u'[' + items.join(u", "_s) + u']';
}

QWidget* testCard(const QString& author, const QString& classNumber, const QWidget* context,
                  std::function<void()> remove, std::function<void()> open,
                  const QString& testName)
{
    const QString nameLine = u"Тест: "_s + testName;
    const QString authorLine = u"Автор: "_s + author;
    const QString classLine = u"Класс "_s + classNumber;
    const QString summary = nameLine + u", "_s + authorLine + u", "_s + classLine;

    // The row holds the body and the bin side by side, so a click on the bin never lands on the
    // body and opens the test.
    auto* row = new QWidget;
    row->setObjectName(u"testCard"_s);
    row->setFixedHeight(getHeight(context));

    // `remove` is copied here and moved into the bin further down; moving it here would leave the
    // bin with an emptied action.
    auto* body = new ActiveCard(std::move(open), remove);
    body->setParent(row);
    body->setAccessibleName(summary);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    lines->addStretch(1);
    lines->addWidget(Card::text(nameLine, body));
    lines->addWidget(Card::text(authorLine, body));
    lines->addStretch(1);
    auto* inside = new QHBoxLayout(body);
    inside->setContentsMargins(16, 6, 16, 6);
    inside->addLayout(lines);
    inside->addStretch(1);
    inside->addWidget(Card::text(classLine, body), 0, Qt::AlignVCenter);

    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(body, 1);
    layout->addWidget(binButton(std::move(remove), summary, row), 0, Qt::AlignVCenter);
    return row;
}

Card* questionCard(const QStringList& answers, const QStringList& comparable,
                   const QStringList& comparableTo, const QWidget* context,
                   const QStringList& correctAnswer, std::function<void()> remove,
                   const QString& question, const QString& score, const QString& type)
{
    // No open action: a tap does nothing, while Delete still removes. `remove` is copied, as the
    // bin takes the original below.
    auto* card = new ActiveCard(nullptr, remove);
    card->setFixedHeight(getHeight(context));
    card->setAccessibleName(question);

    QStringList heading{question};
    if (const QString line = typeLine(type); !line.isEmpty())
        heading.append(line);

    // Stays empty for an unknown type; the column is still added, so the score and the bin keep
    // their place.
    QStringList details;
    if (type == "wr"_L1 || type == "ch"_L1) {
        details = {u"Варианты: "_s + listText(answers), u"Верный ответ: "_s + listText(correctAnswer)};
    } else if (type == "co"_L1) {
        details = {u"Сопоставимое: "_s + listText(comparable),
                   u"Сопоставляемое: "_s + listText(comparableTo),
                   u"Верная последовательность: "_s + listText(correctAnswer)};
    }

    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 4, 8, 4);
    row->setSpacing(0);
    // The weights are 4, 4 and 1: of 900 pixels to share, the columns get 400 each and the end
    // 100. Should the score and the bin need 130, the columns get 385 each.
    row->addWidget(weightedColumn(heading, card), 4);
    row->addSpacing(getWidth(context, 0.03));
    row->addWidget(weightedColumn(details, card), 4);

    // The weight-1 part keeps at least the room of the score and the bin, so neither is cut.
    auto* end = new QWidget(card);
    auto* endRow = new QHBoxLayout(end);
    endRow->setContentsMargins(0, 0, 0, 0);
    endRow->setSpacing(2);
    endRow->addStretch(1);
    endRow->addWidget(Card::text(u"Балл: "_s + score, end), 0, Qt::AlignVCenter);
    endRow->addWidget(binButton(std::move(remove), u"Вопрос: "_s + question, end), 0,
                      Qt::AlignVCenter);
    row->addWidget(end, 1);
    return card;
}
