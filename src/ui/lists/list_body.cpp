#include "lists/list_body.h"

#include <QLabel>

using namespace Qt::StringLiterals;

ListBody::ListBody(const QString& loadingText, QWidget* parent)
    : QStackedWidget(parent) {
    m_loading = new QLabel(loadingText, this);
    m_loading->setObjectName(u"loading"_s);
    m_loading->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_list = new LazyList(this);
    addWidget(m_loading);
    addWidget(m_list);
}

void ListBody::showRows(qsizetype count, LazyList::CardFactory factory,
                        LazyList::CardRebinder rebind) {
    // A list not yet shown has no size of its own; the cards are built for the size it will have.
    setCurrentWidget(m_list);
    m_list->setGeometry(contentsRect());
    m_list->setRows(count, std::move(factory), std::move(rebind));
}

void ListBody::showLoading() {
    setCurrentWidget(m_loading);
}
