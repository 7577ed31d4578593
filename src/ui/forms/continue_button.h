#pragma once

#include <functional>

class QToolButton;
class QWidget;

// "Продолжить" under a form's failure line: hidden until the form's change stops, then it goes
// on with that change from where it stopped.
QToolButton* continueButton(QWidget* parent, std::function<void()> goOn);
