// Items that a list text would split, refused with the pieces they would become.
#include "list_items.h"

using namespace Qt::StringLiterals;

std::optional<QString> splitItemReason(const QString& item) {
    if (!item.contains(listSeparator))
        return std::nullopt;
    QStringList pieces;
    for (const QString& piece : item.split(listSeparator))
        pieces.append(u"«"_s + piece + u"»"_s);
    // The separator is present, so there are at least two pieces: "a, b, c" leaves «a» and «b» for
    // %2 and gives «c» for %3.
    const QString last = pieces.takeLast();
    // One arg call fills all three places in a single pass, so a "%2" inside the item stays as
    // written.
    return u"«%1» содержит «, » и стал бы пунктами %2 и %3: запятая с пробелом разделяет пункты "
           u"списка. Уберите пробел после запятой или замените запятую другим знаком"_s.arg(
               item, pieces.join(u", "_s), last);
}

std::optional<QString> splitItemsReason(const QStringList& items) {
    for (const QString& item : items) {
        if (std::optional<QString> reason = splitItemReason(item))
            return reason;
    }
    return std::nullopt;
}
