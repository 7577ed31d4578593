#pragma once

class QKeySequence;
class QString;
class QWidget;

// What a screen reader hears beyond what Qt's widgets tell it themselves. With Qt 6.4 on
// AT-SPI, Orca hears an alert event not at all, takes a card (a QFrame) for a window of its own,
// and hears a line edit's caret before its focus, which it then does not speak. This file's
// part, set up with the application: cards are list items, a focus the program moved on during
// its own handling is not told, and a field is told it has the focus before its caret moves.

// Says what `widget` shows (a label's text, otherwise its accessible name) without moving the
// focus, as a notification of its window; nothing for the focused widget, which its focus tells.
void announce(QWidget* widget);
// Says `text` so, in the window of `where`.
void announce(QWidget* where, const QString& text);

// A control's name with the keys that do the same, for its tooltip: «Обновить (F5)»; the name
// alone when no key does.
QString withKeys(const QString& name, const QKeySequence& keys);
