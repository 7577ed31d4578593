#include "forms/input_form.h"

#include "accessibility.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
// The floating button's room, under which no row ever lies.
constexpr int bottomRoom = 88;
} // namespace

QValidator::State DigitsOnlyValidator::validate(QString& input, int& pos) const {
    QString digits;
    digits.reserve(input.size());
    int newPos = 0;
    for (qsizetype i = 0; i < input.size(); ++i) {
        const QChar c = input.at(i);
        if (c >= u'0' && c <= u'9') {
            digits.append(c);
            if (i < pos)
                ++newPos;
        }
    }
    // Stripping here rather than refusing keeps the digits of a mixed paste.
    input = digits;
    pos = newPos;
    return Acceptable;
}

InputForm::InputForm(QWidget* parent)
    : QScrollArea(parent) {
    setObjectName(u"inputForm"_s);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::NoFocus);
    // Outside the viewport rather than a padding of the rows: a row scrolled down to the
    // bottom stays above the button too.
    setViewportMargins(0, 0, 0, bottomRoom);

    m_content = new QWidget;
    m_content->setObjectName(u"formContent"_s);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch(1);
    setWidget(m_content);
}

InputForm::~InputForm() = default;

InputForm::Row& InputForm::insertRow(const QString& label, QWidget* control) {
    auto* row = new QWidget(m_content);
    row->setObjectName(u"formRow"_s);
    row->setFixedHeight(rowHeight);

    auto* text = new QLabel(label, row);
    text->setObjectName(u"fieldLabel"_s);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    text->setBuddy(control);

    // Both halves ignore their contents' widths, so the row splits exactly in two.
    auto* side = new QWidget(row);
    auto* sideColumn = new QVBoxLayout(side);
    sideColumn->setContentsMargins(0, 0, 0, 0);
    sideColumn->setSpacing(2);
    sideColumn->addStretch(1);
    control->setParent(side);
    sideColumn->addWidget(control);

    auto* halves = new QHBoxLayout(row);
    halves->setContentsMargins(sideMargin, 0, sideMargin, 0);
    halves->setSpacing(0);
    for (QWidget* half : {static_cast<QWidget*>(text), side}) {
        half->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        halves->addWidget(half, 1);
    }

    control->setAccessibleName(label);
    auto* column = static_cast<QVBoxLayout*>(m_content->layout());
    column->insertWidget(column->count() - 1, row);
    m_rows.append(Row{row, control, nullptr, nullptr});
    return m_rows.last();
}

QLineEdit* InputForm::addTextRow(const QString& label, const QString& emptyMessage,
                                 Accepts accepts) {
    auto* input = new QLineEdit;
    Row& row = insertRow(label, input);
    if (accepts == Accepts::DigitsOnly) {
        input->setValidator(new DigitsOnlyValidator(input));
        input->setInputMethodHints(Qt::ImhDigitsOnly);
    }

    row.input = input;
    row.emptyMessage = emptyMessage;
    QWidget* side = input->parentWidget();
    row.message = new QLabel(emptyMessage, side);
    row.message->setObjectName(u"fieldMessage"_s);
    row.message->setWordWrap(true);
    // The input stays in place whether its message shows or not.
    QSizePolicy keepRoom = row.message->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    row.message->setSizePolicy(keepRoom);
    row.message->hide();
    auto* sideColumn = static_cast<QVBoxLayout*>(side->layout());
    sideColumn->addWidget(row.message);
    sideColumn->addStretch(1);
    return input;
}

void InputForm::addRow(const QString& label, QWidget* control) {
    QWidget* side = insertRow(label, control).control->parentWidget();
    static_cast<QVBoxLayout*>(side->layout())->addStretch(1);
}

void InputForm::setRowShown(QWidget* control, bool shown) {
    for (const Row& row : std::as_const(m_rows)) {
        if (row.control == control)
            row.row->setVisible(shown);
    }
}

bool InputForm::validate() {
    const Row* firstEmpty = nullptr;
    int empties = 0;
    for (Row& row : m_rows) {
        if (!row.input)
            continue;
        // A hidden row is not checked, so no message of an earlier check stays on it.
        const bool empty = !row.row->isHidden() && row.input->text().isEmpty();
        row.message->setText(row.emptyMessage);
        showMessage(row, empty);
        if (empty && !firstEmpty)
            firstEmpty = &row;
        empties += empty ? 1 : 0;
    }
    // The messages under the fields are seen at a glance; a screen reader is taken to the first
    // and told how many there are. The focus of the sighted stays where they left it.
    if (firstEmpty && QAccessible::isActive()) {
        firstEmpty->input->setFocus(Qt::OtherFocusReason);
        announce(firstEmpty->input,
                 u"Не заполнено полей: %1. %2"_s.arg(empties).arg(firstEmpty->emptyMessage));
    }
    return empties == 0;
}

void InputForm::refuse(QLineEdit* input, const QString& message) {
    for (const Row& row : std::as_const(m_rows)) {
        if (row.input == input) {
            row.message->setText(message);
            showMessage(row, true);
            announce(row.message);
        }
    }
}

void InputForm::showMessage(const Row& row, bool shown) {
    row.message->setVisible(shown);
    row.input->setAccessibleDescription(shown ? row.message->text() : QString());
}

void InputForm::chainKeyboard(QWidget* before, QAbstractButton* submit) {
    QWidget* previous = before;
    for (const Row& row : std::as_const(m_rows)) {
        QWidget::setTabOrder(previous, row.control);
        previous = row.control;
    }
    QWidget::setTabOrder(previous, submit);

    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, submit, &QAbstractButton::click);
    }
}

QWidget* InputForm::firstControl() const {
    return m_rows.isEmpty() ? nullptr : m_rows.first().control;
}
