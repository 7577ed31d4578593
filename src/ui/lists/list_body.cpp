#include "lists/list_body.h"

#include <QLabel>

using namespace Qt::StringLiterals;

ListBody::ListBody(const QString& loadingText, QWidget* parent)
    : QStackedWidget(parent) {
    m_loading = new QLabel(loadingText, this);
    m_loading->setObjectName(u"loading"_s);
    m_loading->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_list = new LazyList(this);
    // On the list's viewport, not in its place: a screen that waits for its list sees it.
    m_empty = new QLabel(m_list->viewport());
    m_empty->setObjectName(u"emptyList"_s);
    m_empty->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_empty->setWordWrap(true);
    m_empty->setStyleSheet(u"color: #5f6368; font-size: 15px; padding: 16px;"_s);
    m_empty->hide();
    addWidget(m_loading);
    addWidget(m_list);
}

void ListBody::showRows(qsizetype count, LazyList::CardFactory factory,
                        LazyList::CardRebinder rebind) {
    // A list not yet shown has no size of its own; the cards are built for the size it will have.
    setCurrentWidget(m_list);
    m_list->setGeometry(contentsRect());
    m_list->setRows(count, std::move(factory), std::move(rebind));
    m_empty->setVisible(count == 0 && !m_empty->text().isEmpty());
    if (m_empty->isVisible()) {
        m_empty->setGeometry(QRect(QPoint(0, 0), m_list->viewport()->size())
                                 .adjusted(0, 0, 0, -m_list->viewport()->height() / 2));
        m_empty->setAccessibleName(m_empty->text());
    }
}

void ListBody::setEmptyText(const QString& text) {
    m_empty->setText(text);
}

void ListBody::showLoading() {
    setCurrentWidget(m_loading);
}
