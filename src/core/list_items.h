#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The items of a question's list texts (options, answers, a matching's sides): a list text is
// its items joined by ", ", so an item that holds ", " would come back as several.

inline const QString listSeparator = QStringLiteral(", ");

// Why the item cannot be an item of a list text, with what to write instead; none when it can.
std::optional<QString> splitItemReason(const QString& item);

// The first item of `items` that cannot be one, with the reason.
std::optional<QString> splitItemsReason(const QStringList& items);
