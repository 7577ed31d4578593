#include "screen_stack.h"

#include "screen.h"

ScreenStack::ScreenStack(std::function<AppLogic&()> sharedAppLogic, QWidget* parent)
    : QStackedWidget(parent)
    , m_sharedAppLogic(std::move(sharedAppLogic)) {}

void ScreenStack::push(Screen* screen) {
    screen->m_stack = this;
    screen->attach(m_sharedAppLogic());
    setCurrentIndex(addWidget(screen));
    screen->setFocus();
}

void ScreenStack::pop() {
    if (count() <= 1)
        return;
    Screen* screen = top();
    removeWidget(screen);
    setCurrentIndex(count() - 1);
    Q_EMIT screen->closed();
    screen->deleteLater();
}

Screen* ScreenStack::top() const {
    return static_cast<Screen*>(widget(count() - 1));
}
