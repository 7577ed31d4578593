#pragma once

#include <QString>

// Texts written in a markup (HTML, Markdown) turned into the plain text a question holds,
// read by Qt's own document reader rather than by hand.

enum class TextMarkup { Plain, Html, Markdown };

// What a reader sees: paragraphs and line breaks as line breaks, each line trimmed and
// empty lines dropped, entities and no-break spaces as plain characters.
QString plainTextOf(const QString& text, TextMarkup markup);
