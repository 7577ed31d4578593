/*
 * Builds the frame of a page: a title bar above a body, with an optional round button floating
 * over both. The constructor makes the bar and the layout; a derived screen then adds the buttons
 * and the body it wants through the protected setters. The floating button is outside the layout,
 * so it is placed by hand at each resize and raised again when a body is added. Leaving goes
 * through the back button, which asks mayLeave and then has the stack pop the screen.
 */
#include "screen.h"

#include "accessibility.h"
#include "screen_stack.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
constexpr int floatingSize = 56;
constexpr int floatingMargin = 16;
constexpr int titleBarHeight = 56;
} // namespace

Screen::Screen(const QString& title, QWidget* parent)
    : QWidget(parent) {
    m_titleBar = new QWidget(this);
    m_titleBar->setObjectName(u"titleBar"_s);
    m_titleBar->setAttribute(Qt::WA_StyledBackground);
    m_titleBar->setFixedHeight(titleBarHeight);

    m_title = new QLabel(title, m_titleBar);
    m_title->setObjectName(u"title"_s);
    m_title->setAlignment(Qt::AlignCenter);

    auto* bar = new QHBoxLayout(m_titleBar);
    bar->setContentsMargins(8, 0, 8, 0);
    // The title takes all the spare width, which pushes the buttons added later to the bar's ends.
    bar->addWidget(m_title, 1);

    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->addWidget(m_titleBar);
    setAccessibleName(title);
}

Screen::~Screen() = default;

ScreenStack* Screen::stack() const {
    return m_stack;
}

// An override should call this one, or `appLogic` stays null.
void Screen::attach(AppLogic& shared) {
    appLogic = &shared;
}

QToolButton* Screen::setLeadingButton(Icon glyph, const QString& accessibleName,
                                      const QKeySequence& keys) {
    m_leading = new QToolButton(m_titleBar);
    m_leading->setObjectName(u"leadingButton"_s);
    m_leading->setIcon(icon(glyph));
    m_leading->setIconSize(QSize(28, 28));
    m_leading->setAutoRaise(true);
    m_leading->setAccessibleName(accessibleName);
    m_leading->setToolTip(withKeys(accessibleName, keys));
    m_leading->setCursor(Qt::PointingHandCursor);
    // Inserted before the title; the cast is needed because a plain QLayout has no insertWidget,
    // and the constructor made this one a QHBoxLayout.
    static_cast<QHBoxLayout*>(m_titleBar->layout())->insertWidget(0, m_leading);
    return m_leading;
}

QToolButton* Screen::setBackButton() {
    QToolButton* back = setLeadingButton(Icon::Back, u"Назад"_s, QKeySequence(Qt::Key_Escape));
    // `m_stack` is null until the screen is pushed and again once the stack is destroyed; it is
    // tested first, so mayLeave does not ask for nothing.
    connect(back, &QToolButton::clicked, this, [this] {
        if (m_stack && mayLeave())
            m_stack->pop();
    });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape clicks the button instead of popping by itself, so it passes the same check and does
    // nothing while the button is disabled.
    connect(escape, &QShortcut::activated, back, &QToolButton::click);
    return back;
}

QMenu* Screen::setMoreMenu() {
    m_trailing = new QToolButton(m_titleBar);
    m_trailing->setObjectName(u"moreButton"_s);
    m_trailing->setIcon(icon(Icon::More));
    m_trailing->setIconSize(QSize(28, 28));
    m_trailing->setAutoRaise(true);
    m_trailing->setAccessibleName(u"Ещё"_s);
    m_trailing->setToolTip(u"Ещё"_s);
    m_trailing->setCursor(Qt::PointingHandCursor);
    m_trailing->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(m_trailing);
    menu->setAccessibleName(u"Ещё"_s);
    m_trailing->setMenu(menu);
    m_titleBar->layout()->addWidget(m_trailing);
    return menu;
}

QToolButton* Screen::makeFloatingButton() {
    m_floating = new QToolButton(this);
    m_floating->setObjectName(u"floatingButton"_s);
    m_floating->setFixedSize(floatingSize, floatingSize);
    m_floating->setCursor(Qt::PointingHandCursor);
    placeFloatingButton();
    return m_floating;
}

QToolButton* Screen::setFloatingButton(Icon glyph, const QString& accessibleName,
                                       const QKeySequence& keys) {
    QToolButton* button = makeFloatingButton();
    button->setIcon(icon(glyph));
    button->setIconSize(QSize(26, 26));
    button->setAccessibleName(accessibleName);
    button->setToolTip(withKeys(accessibleName, keys));
    return button;
}

QToolButton* Screen::setFloatingButton(const QString& text) {
    QToolButton* button = makeFloatingButton();
    button->setText(text);
    button->setAccessibleName(text);
    return button;
}

void Screen::setBody(QWidget* body) {
    m_body = body;
    m_layout->addWidget(body, 1);
    // A body added after the button would lie above it and cover it.
    if (m_floating)
        m_floating->raise();
}

void Screen::setScrollingBody(QWidget* page) {
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(page);
    setBody(scroll);
}

// By default nothing holds the screen back.
bool Screen::mayLeave() {
    return true;
}

void Screen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeFloatingButton();
}

void Screen::placeFloatingButton() {
    if (!m_floating)
        return;
    // 56 + 16 = 72 pixels from the right and bottom edges to the button's corner: in a screen of
    // 400 by 700 it goes to (328, 628).
    m_floating->move(width() - floatingSize - floatingMargin,
                     height() - floatingSize - floatingMargin);
    m_floating->raise();
}
