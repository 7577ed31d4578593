// Sizes taken from the window: a share of its width, a card's height, a dialog grown to fit.
#include "helper.h"

#include <QLayout>
#include <QWidget>
#include <cmath>

int getWidth(const QWidget* context, double fraction) {
    return int(std::lround(context->window()->width() * fraction));
}

int getHeight(const QWidget* context) {
    return context->window()->height() / 10;
}

void growToFit(QWidget* window) {
    QLayout* layout = window->layout();
    if (!layout)
        return;
    layout->activate();
    const int needed = layout->hasHeightForWidth() ? layout->totalHeightForWidth(window->width())
                                                   : layout->totalSizeHint().height();
    if (needed > window->height())
        window->resize(window->width(), needed);
}
