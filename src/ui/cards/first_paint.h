#pragma once

#include <functional>

class QWidget;

// Runs `then` once, as the widget's first paint begins, and stops watching it.
void whenFirstPainted(QWidget* widget, std::function<void()> then);

// For the start-up bench: with ZACHET_FIRST_CARD_MARK set in the environment, the first paint of
// a card so marked prints «zachet: first card painted at NS» on standard output (NS: nanoseconds
// of the real-time clock), once in the process. Without it, nothing is watched.
void markFirstCardPaint(QWidget* card);
