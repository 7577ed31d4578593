#pragma once

class QWidget;

// Sizes relative to the window that holds `context`, read anew at each layout
// so that everything follows a resize.
int getWidth(const QWidget* context, double fraction);
// One tenth of the window's height: the height of every card.
int getHeight(const QWidget* context);
// Grows `window`, never shrinks it, to the height its layout needs at its width, so that a
// message that wrapped to more lines shows whole above the buttons.
void growToFit(QWidget* window);
