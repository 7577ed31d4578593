#pragma once

#include "lists/lazy_list.h"

#include <QStackedWidget>

class QLabel;

// The body of a list screen: a loading text until the first rows arrive, then
// the rows in a LazyList. An empty list says what to do, over the list, which stays.
class ListBody final : public QStackedWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ListBody)

public:
    ListBody(const QString& loadingText, QWidget* parent = nullptr);

    LazyList* list() const { return m_list; }
    // What an empty list says: «В тесте пока нет вопросов. Добавить — «+»».
    void setEmptyText(const QString& text);
    void showLoading();
    void showRows(qsizetype count, LazyList::CardFactory factory,
                  LazyList::CardRebinder rebind = {});

private:
    QLabel* m_loading = nullptr;
    QLabel* m_empty = nullptr;
    LazyList* m_list = nullptr;
};
