#pragma once

#include "icons.h"

#include <QKeySequence>
#include <QPointer>
#include <QWidget>

class AppLogic;
class QLabel;
class QMenu;
class QToolButton;
class QVBoxLayout;
class ScreenStack;

// A full-window page of the screen stack: a title bar with a leading icon
// button and a centred title, a body, and optionally a floating round button.
class Screen : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Screen)

public:
    explicit Screen(const QString& title, QWidget* parent = nullptr);
    ~Screen() override;

    // Called by the stack once, when the screen is pushed and before it is first shown.
    virtual void attach(AppLogic& shared);

    ScreenStack* stack() const;
    QToolButton* leadingButton() const { return m_leading; }
    QToolButton* floatingButton() const { return m_floating; }
    QToolButton* trailingButton() const { return m_trailing; }

Q_SIGNALS:
    // The screen has been popped off the stack; it is deleted right after.
    void closed();

protected:
    // Icon buttons: their tooltips say their names and the keys that do the same.
    QToolButton* setLeadingButton(Icon glyph, const QString& accessibleName,
                                  const QKeySequence& keys = {});
    // A back arrow that pops this screen, when `mayLeave` lets it; Escape does the same.
    QToolButton* setBackButton();
    // A button at the right of the title bar, "Ещё", that opens the menu returned; the
    // screen fills it with its actions. Screens without one keep their title bar as it is.
    QMenu* setMoreMenu();
    QToolButton* setFloatingButton(Icon glyph, const QString& accessibleName,
                                   const QKeySequence& keys = {});
    QToolButton* setFloatingButton(const QString& text);
    void setBody(QWidget* body);
    // A page taller than the window, scrolled within the body, the window's width its own.
    void setScrollingBody(QWidget* page);

    void resizeEvent(QResizeEvent* event) override;
    // Whether the back button and Escape may close the screen now; a screen holding work that
    // closing would lose asks first.
    virtual bool mayLeave();

    AppLogic* appLogic = nullptr;

private:
    friend class ScreenStack;
    QToolButton* makeFloatingButton();
    void placeFloatingButton();

    QPointer<ScreenStack> m_stack;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_titleBar = nullptr;
    QToolButton* m_leading = nullptr;
    QLabel* m_title = nullptr;
    QWidget* m_body = nullptr;
    QToolButton* m_floating = nullptr;
    QToolButton* m_trailing = nullptr;
};
