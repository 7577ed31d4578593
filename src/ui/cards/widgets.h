#pragma once

#include "data.h"

#include <QFrame>
#include <QKeyCombination>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class CardLine;
class QLabel;
class QToolButton;

// A filled card with rounded corners; the list that holds it gives it its
// size. Its texts are real labels, so a screen reader can read them.
class Card : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Card)

public:
    explicit Card(QWidget* parent = nullptr);
    ~Card() override;

    // A label as the cards show their texts.
    static QLabel* text(const QString& text, QWidget* parent);
};

// One entry of a card's menu: its text, the name of its key as the menu shows it, the keys
// that run it on the focused card, and what it does. A screen hands a card its list, so a
// new entry is one more element; the default one is shown in bold and runs on a double-click.
struct CardAction {
    QString text;
    QString keyName;
    QList<QKeyCombination> keys;
    std::function<void()> run;
    bool isDefault = false;
};
using CardActions = QList<CardAction>;

// A card that takes the keyboard focus and runs its actions on a tap, Enter (open) and
// Delete (remove); either action may be absent. With a menu, a right-click, the Menu key or
// Shift+F10 opens it, and the keys of its entries work.
class ActiveCard : public Card {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ActiveCard)

public:
    ActiveCard(std::function<void()> open, std::function<void()> remove);
    ~ActiveCard() override;

    void setActions(std::function<void()> open, std::function<void()> remove);
    void setMenu(CardActions actions);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Where a menu opened from the keyboard appears: inside the card, near its start.
    QPoint menuCorner() const;
    const CardAction* actionOfKeys(QKeyCombination keys) const;
    void openMenu(const QPoint& at);

    CardActions m_menu;
    std::function<void()> m_open;
    std::function<void()> m_remove;
    bool m_pressed = false;
};

// The card of one grade row: the user and "Тест: " with the test name on the
// left, "Оценка: " with the grade in the middle, "Класс " with the class on the right.
// Given an action, Enter, a double-click or its menu opens the grades of the row's pupil.
class GradeCard final : public ActiveCard {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GradeCard)

public:
    explicit GradeCard(const QWidget* context);
    ~GradeCard() override;

    // Shows a row in the widgets already built, so that a scrolled list can reuse its cards.
    void setRow(const GradeRowTexts& row);
    // What Enter, a double-click and the menu's "Все оценки ученика" run; none until set.
    void setOpenPupil(std::function<void()> open);

private:
    CardLine* m_user = nullptr;
    CardLine* m_test = nullptr;
    CardLine* m_grade = nullptr;
    CardLine* m_class = nullptr;
};

GradeCard* gradeCard(const GradeRowTexts& row, const QWidget* context);

// A list of texts as the cards show it: "[", the items joined by ", ", "]".
QString listText(const QStringList& items);

// The card of one test: a body with "Тест: " and the name over "Автор: " and the
// author, "Класс " and the class at its right, and a waste bin beside it. A tap
// on the body or Enter runs `open`; the bin or Delete runs `remove`.
class TestCard final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TestCard)

public:
    explicit TestCard(const QWidget* context);
    ~TestCard() override;

    // Shows a test in the widgets already built, so that a scrolled list can reuse its cards.
    void setTest(const Test& test, std::function<void()> remove, std::function<void()> open);
    // The menu that a right-click, the Menu key or Shift+F10 opens on the body; none until set.
    void setMenu(CardActions actions);

private:
    ActiveCard* m_body = nullptr;
    CardLine* m_name = nullptr;
    CardLine* m_author = nullptr;
    CardLine* m_class = nullptr;
    QToolButton* m_bin = nullptr;
    std::function<void()> m_remove;
};

TestCard* testCard(const Test& test, const QWidget* context, std::function<void()> remove,
                   std::function<void()> open);

// The card of one question: the text and its type line, a gap, the lines that
// its type code calls for, then "Балл: " with the score and a waste bin that
// runs `remove` (as Delete does on the focused card).
Card* questionCard(const Question& question, const QWidget* context, std::function<void()> remove);
// The same card with a menu of `actions`, whose keys also work on the focused card.
Card* questionCard(const Question& question, const QWidget* context, std::function<void()> remove,
                   CardActions actions);
