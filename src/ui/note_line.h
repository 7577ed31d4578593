#pragma once

#include <chrono>

class QLabel;
class QString;

// How long a confirmation stays on screen: long enough to read a file's path twice.
inline constexpr std::chrono::milliseconds confirmationShown{8000};

// What a screen's note line says: a confirmation («Файл … сохранён») goes away by itself; a
// problem or a warning stays until the next note, since it asks for something to be done.
enum class NoteKind { Confirmation, Problem };

// Shows `text` on `line`, makes it the line's accessible name and tells a screen reader; a
// confirmation hides the line again after `confirmationShown`, unless another note came since.
void showNote(QLabel* line, const QString& text, NoteKind kind);
