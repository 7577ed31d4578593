#include "screens/home_page.h"

#include "bloc.h"
#include "cards/widgets.h"
#include "lists/list_body.h"
#include "screen_stack.h"
#include "screens/tests_page.h"

#include <QLabel>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

HomePage::HomePage(QWidget* parent)
    : Screen(u"Оценки по тестам"_s, parent) {
    QToolButton* bird = setLeadingButton(Icon::Bird, u"Тесты"_s);
    connect(bird, &QToolButton::clicked, this, &HomePage::openTests);

    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 8, 0, 0);

    auto* refresh = new QToolButton(body);
    refresh->setObjectName(u"refreshButton"_s);
    refresh->setIcon(icon(Icon::Refresh));
    refresh->setIconSize(QSize(40, 40));
    refresh->setAutoRaise(true);
    refresh->setAccessibleName(u"Обновить"_s);
    refresh->setCursor(Qt::PointingHandCursor);
    connect(refresh, &QToolButton::clicked, this, &HomePage::drawContent);
    column->addWidget(refresh, 0, Qt::AlignHCenter);

    auto* f5 = new QShortcut(QKeySequence::Refresh, this);
    connect(f5, &QShortcut::activated, refresh, &QToolButton::click);

    m_listArea = new ListBody(u"Загрузка..."_s, body);
    m_listArea->list()->setObjectName(u"gradeList"_s);
    m_listArea->list()->setAccessibleName(u"Оценки"_s);
    column->addWidget(m_listArea, 1);

    setBody(body);
}

HomePage::~HomePage() = default;

void HomePage::attach(AppLogic& shared) {
    Screen::attach(shared);
    drawContent();
}

void HomePage::drawContent() {
    bindGrades(++m_binding);
}

QCoro::Task<> HomePage::bindGrades(quint64 binding) {
    const QPointer<HomePage> self(this);
    auto fetch = appLogic->getGrade();
    try {
        const QJsonArray rows = co_await std::move(fetch);
        if (self && self->m_binding == binding)
            self->showGrades(rows);
    } catch (const std::exception&) {
        // AppLogic has logged the failure; the screen only shows that it has no grades.
        if (self && self->m_binding == binding)
            self->showLoading();
    }
}

void HomePage::showGrades(const QJsonArray& rows) {
    m_rows.clear();
    for (const QJsonValue& element : rows) {
        if (auto texts = gradeRowTexts(element))
            m_rows.append(std::move(*texts));
    }
    m_listArea->showRows(m_rows.size(), [this](qsizetype row, QWidget* parent) -> QWidget* {
        Card* card = gradeCard(m_rows.at(row), parent);
        card->setParent(parent);
        return card;
    });
}

void HomePage::showLoading() {
    m_listArea->showLoading();
}

void HomePage::openTests() {
    stack()->push(new TestsPage);
}
