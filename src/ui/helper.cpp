#include "helper.h"

#include <QWidget>
#include <cmath>

int getWidth(const QWidget* context, double fraction) {
    return int(std::lround(context->window()->width() * fraction));
}

int getHeight(const QWidget* context) {
    return context->window()->height() / 10;
}
