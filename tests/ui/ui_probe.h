#pragma once

#include "lists/lazy_list.h"
#include "screen.h"
#include "screen_stack.h"

#include <QLabel>
#include <QStringList>
#include <QToolButton>

// Reading the screens as a person would: visible texts, buttons by accessible name.
namespace probe {

// The texts of the visible labels inside a widget, top to bottom as laid out.
inline QStringList texts(const QWidget* widget) {
    QStringList result;
    for (const QLabel* label : widget->findChildren<QLabel*>()) {
        if (label->isVisibleTo(widget->window()))
            result.append(label->text());
    }
    return result;
}

inline QToolButton* button(const QWidget* widget, const QString& accessibleName) {
    for (QToolButton* candidate : widget->findChildren<QToolButton*>()) {
        if (candidate->accessibleName() == accessibleName &&
            candidate->isVisibleTo(widget->window()))
            return candidate;
    }
    return nullptr;
}

// Each live card's texts, in row order.
inline QList<QStringList> cards(const LazyList* list) {
    QList<QStringList> result;
    for (qsizetype row = 0; row < list->rowCount(); ++row) {
        if (const QWidget* card = list->liveCard(row))
            result.append(texts(card));
    }
    return result;
}

} // namespace probe
