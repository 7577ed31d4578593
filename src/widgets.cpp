#include "widgets.h"

#include "helper.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

Card::Card(QWidget* parent) : QFrame(parent)
{
    setObjectName(u"card"_s);
    setAttribute(Qt::WA_StyledBackground);
}

Card::~Card() = default;

QLabel* Card::text(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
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
    row->addStretch(1);
    row->addWidget(Card::text(u"Оценка: "_s + grade, card), 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(Card::text(u"Класс "_s + classText, card), 0, Qt::AlignVCenter);

    card->setAccessibleName(user + u", тест: "_s + testName + u", оценка: "_s + grade + u", класс "_s + classText);
    return card;
}
