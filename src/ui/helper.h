#pragma once

class QWidget;

// Sizes relative to the window that holds `context`, read anew at each layout
// so that everything follows a resize.
int getWidth(const QWidget* context, double fraction);
// One tenth of the window's height: the height of every card.
int getHeight(const QWidget* context);
