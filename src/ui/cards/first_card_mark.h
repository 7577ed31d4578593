#pragma once

class QWidget;

// For the start-up bench: with ZACHET_FIRST_CARD_MARK set in the environment, the first paint of
// a card so marked prints «zachet: first card painted at NS» on standard output (NS: nanoseconds
// of the real-time clock), once in the process. Without it, nothing is watched.
void markFirstCardPaint(QWidget* card);
