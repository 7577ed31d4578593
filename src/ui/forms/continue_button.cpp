/*
 * Makes a button that starts hidden and runs the given callback on each click; whoever asked for
 * it decides when to show it.
 */
#include "forms/continue_button.h"

#include <QToolButton>

using namespace Qt::StringLiterals;

QToolButton* continueButton(QWidget* parent, std::function<void()> goOn) {
    auto* button = new QToolButton(parent);
    button->setObjectName(u"continueButton"_s);
    button->setText(u"Продолжить"_s);
    button->setAccessibleName(u"Продолжить"_s);
    button->setCursor(Qt::PointingHandCursor);
    button->hide();
    // With the button as context, the callback lives no longer than the button.
    QObject::connect(button, &QToolButton::clicked, button, std::move(goOn));
    return button;
}
