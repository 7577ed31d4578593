// The screen reader's side of the widgets: cards as list items, the focus told once and in
// time, and the announcer that speaks a window's messages.
#include "accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCoreApplication>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// The widget a window's messages are read from: a notification that shows with each one, the
// one event of Qt 6.4 that Orca speaks without a focus.
//
// Orca cuts short what it is saying for whatever it says next, and an action often moves the
// focus a moment after its message (a deletion focuses the next card once the list has come
// again from the server): a message waits until the focus has rested for a second, so that it
// is said after the new focus and heard whole.
class Announcer final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Announcer)

public:
    static constexpr std::chrono::milliseconds settle{1000};

    explicit Announcer(QWidget* window)
        : QWidget(window) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(0, 0, 1, 1);
        m_wait.setSingleShot(true);
        connect(&m_wait, &QTimer::timeout, this, &Announcer::showMessage);
    }

    static Announcer* of(const QWidget* widget) {
        return widget
                   ? widget->window()->findChild<Announcer*>(QString(), Qt::FindDirectChildrenOnly)
                   : nullptr;
    }

    void say(const QString& text) {
        m_message = text;
        m_wait.start(settle);
    }

    // The focus has moved: a message waiting is said once it has rested.
    void focusMoved() {
        if (m_wait.isActive())
            m_wait.start(settle);
    }

private:
    void showMessage() {
        setAccessibleName(m_message);
        QAccessibleEvent shown(this, QAccessible::ObjectShow);
        QAccessible::updateAccessibility(&shown);
    }

    QString m_message;
    QTimer m_wait;
};

// Qt gives a QFrame the role that AT-SPI calls "frame", a top-level window: Orca then waits for
// it to become active and speaks nothing of it, nor of a control inside it (the undo bar's
// «Отменить», the connection line). A card is one item of its list: Orca reads its name (what
// it shows) and its description (its place, «2 из 12»); any other frame is a panel.
class CardAccessible final : public QAccessibleWidget {
public:
    explicit CardAccessible(QWidget* card)
        : QAccessibleWidget(card, QAccessible::ListItem) {}
};

// The nearest of Qt's own classes, whose interface Qt gives a widget of a class of ours.
QLatin1StringView qtClassOf(const QMetaObject* meta) {
    while (meta && !QLatin1StringView(meta->className()).startsWith(u'Q'))
        meta = meta->superClass();
    return meta ? QLatin1StringView(meta->className()) : QLatin1StringView();
}

QAccessibleInterface* accessibleOf(const QString& className, QObject* object) {
    // Qt asks its own widgets' factory first, class by class from the object's own; for a class
    // of ours it knows nothing, so this one answers with the object's own class name.
    if (!object || !object->isWidgetType() ||
        className != QLatin1StringView(object->metaObject()->className()))
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (qobject_cast<Announcer*>(object))
        return new QAccessibleWidget(widget, QAccessible::Notification);
    if (object->inherits("ActiveCard"))
        return new CardAccessible(widget);
    // The list of the cards, named as its screen names it, which Orca says on the way in.
    if (object->inherits("LazyList"))
        return new QAccessibleWidget(widget, QAccessible::List);
    // The window keeps the interface Qt gives it, which Orca reads as the window.
    if (widget->isWindow())
        return nullptr;
    // A stack (of screens, of a list and its «Загрузка…») lays out, and says nothing.
    const QLatin1StringView qtClass = qtClassOf(object->metaObject());
    if (qtClass == "QFrame"_L1 || qtClass == "QStackedWidget"_L1)
        return new QAccessibleWidget(widget, QAccessible::Grouping);
    return nullptr;
}

// What the platform was last told holds the focus, and one it was told before Qt told it.
QPointer<QObject> toldFocus;
QPointer<QObject> toldEarly;

void pass(QAccessibleEvent* event) {
    const QAccessible::UpdateHandler self = QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(self);
}

// A focus told to the platform: a message waiting for the focus to rest waits on.
void tellFocus(QAccessibleEvent* event, QWidget* focus) {
    toldFocus = event->object();
    pass(event);
    if (Announcer* announcer = Announcer::of(focus))
        announcer->focusMoved();
}

// A menu took Orca's point to its entries without taking the focus: once it has closed, and its
// entry has run, the control that kept the focus is told again, so that Orca goes back to it.
void tellFocusAfterMenu(QWidget* focus) {
    QTimer::singleShot(0, focus, [focus] {
        if (QApplication::focusWidget() != focus)
            return;
        QAccessibleEvent again(focus, QAccessible::Focus);
        tellFocus(&again, focus);
    });
}

// Orca speaks a menu's entries, not the menu: one opened with none chosen is silent until an
// arrow, so its first entry is chosen as it opens.
void chooseFirstEntry(QMenu* menu) {
    QTimer::singleShot(0, menu, [menu] {
        if (!menu->isVisible() || menu->activeAction())
            return;
        const QList<QAction*> entries = menu->actions();
        for (QAction* entry : entries) {
            if (entry->isVisible() && entry->isEnabled() && !entry->isSeparator()) {
                menu->setActiveAction(entry);
                return;
            }
        }
    });
}

void update(QAccessibleEvent* event) {
    // Qt has applied a table's change already, before this handler; AT-SPI ignores the event.
    if (event->type() == QAccessible::TableModelChanged)
        return;
    QObject* object = event->object();
    QWidget* focus = QApplication::focusWidget();
    if (event->type() == QAccessible::PopupMenuStart)
        if (auto* menu = qobject_cast<QMenu*>(object))
            chooseFirstEntry(menu);
    if (event->type() == QAccessible::PopupMenuEnd && focus)
        tellFocusAfterMenu(focus);
    if (event->type() == QAccessible::Focus && event->child() < 0 && object &&
        object->isWidgetType()) {
        // Qt tells a focus after the widget's own handling of it: a list that passed it on to a
        // card meanwhile would be told after the card and taken for the focus.
        if (focus && object != focus)
            return;
        if (std::exchange(toldEarly, nullptr) != object)
            tellFocus(event, focus);
        return;
    }
    if (focus && object == focus && toldFocus != focus) {
        // A line edit moves its caret while it takes the focus, before Qt tells the focus; Orca
        // then moves its point silently and takes the focus event for one it already has.
        QAccessibleEvent told(focus, QAccessible::Focus);
        toldEarly = focus;
        tellFocus(&told, focus);
    }
    pass(event);
}

void install() {
    QAccessible::installFactory(accessibleOf);
    QAccessible::installUpdateHandler(update);
}

} // namespace

// With the application, before any widget, so every card gets its interface from the start.
Q_COREAPP_STARTUP_FUNCTION(install)

void announce(QWidget* where, const QString& text) {
    if (!where || text.isEmpty() || !QAccessible::isActive())
        return;
    Announcer* announcer = Announcer::of(where);
    if (!announcer)
        announcer = new Announcer(where->window());
    announcer->say(text);
}

void announce(QWidget* widget) {
    if (!widget || widget == QApplication::focusWidget())
        return;
    const auto* label = qobject_cast<const QLabel*>(widget);
    const QString text =
        label && !label->text().isEmpty() ? label->text() : widget->accessibleName();
    announce(widget, text);
}

#include "accessibility.moc"

QString withKeys(const QString& name, const QKeySequence& keys) {
    if (keys.isEmpty())
        return name;
    return name + u" ("_s + keys.toString(QKeySequence::NativeText) + u')';
}
