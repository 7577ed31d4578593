#include "forms/conduct_test.h"

#include "bloc.h"
#include "forms/add_test.h"
#include "forms/input_form.h"
#include "note_line.h"
#include "screen_stack.h"
#include "screens/sitting_screen.h"
#include "sitting_client.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// A spin box whose 0 reads «без ограничения», as the server takes 0 for no limit; its row names it.
QSpinBox* limitBox(int maximum, int value, const QString& suffix) {
    auto* box = new QSpinBox;
    box->setRange(0, maximum);
    box->setSpecialValueText(u"без ограничения"_s);
    box->setSuffix(suffix);
    box->setValue(value);
    return box;
}

} // namespace

ConductTest::ConductTest(Test test, QWidget* parent)
    : Screen(u"Провести тест"_s, parent)
    , m_test(std::move(test)) {
    QToolButton* back = setBackButton();
    m_form = new InputForm(this);
    m_classes = m_form->addTextRow(u"Классы"_s, u"Введите хотя бы один класс"_s);
    m_classes->setText(m_test.classNumber);
    m_classes->setPlaceholderText(u"5А, 5Б"_s);
    m_minutes = limitBox(24 * 60, 0, u" мин"_s);
    m_form->addRow(u"Время на тест"_s, m_minutes);
    m_attempts = limitBox(100, 1, {});
    m_form->addRow(u"Попыток у ученика"_s, m_attempts);

    const FormColumn column = formColumn(this, m_form);
    m_note = new QLabel(column.body);
    m_note->setObjectName(u"conductNote"_s);
    m_note->setWordWrap(true);
    m_note->hide();
    column.lines->addWidget(m_note);
    setBody(column.body);

    m_start = setFloatingButton(u"Начать"_s);
    m_start->setObjectName(u"startSitting"_s);
    connect(m_start, &QToolButton::clicked, this, [this] { start(); }); // the note says how it went
    m_form->chainKeyboard(back, m_start);
    setFocusProxy(m_form->firstControl());
}

ConductTest::~ConductTest() = default;

QCoro::Task<> ConductTest::start() {
    // Once a press: a second press while the first is under way would open a second sitting.
    if (m_starting || !m_form->validate())
        co_return;
    SittingOptions options{.tableName = m_test.tableName,
                           .minutes = m_minutes->value(),
                           .attempts = m_attempts->value()};
    for (const QString& name : splitListText(m_classes->text())) {
        if (!name.trimmed().isEmpty() && !options.classes.contains(name.trimmed()))
            options.classes.append(name.trimmed());
    }
    m_starting = true;
    m_start->setEnabled(false);
    showNote(m_note, u"Тест открывается…"_s, NoteKind::Problem);
    const QPointer<ConductTest> self(this);
    // The one AppLogic outlives every screen, so it may be used after this one is gone.
    SittingClient& client = SittingClient::of(*appLogic);
    QString refused;
    std::optional<SittingRecord> opened;
    try {
        opened = co_await client.open(std::move(options));
    } catch (const SittingError& error) {
        refused = error.message; // logged by the client
    } catch (const std::exception&) {
        refused = u"Тест не открыт для учеников."_s; // logged by the client
    }
    if (!self)
        co_return; // the sitting stays open, listed in the test's menu
    self->m_starting = false;
    self->m_start->setEnabled(true);
    if (!opened) {
        showNote(self->m_note, refused, NoteKind::Problem);
        co_return;
    }
    Q_EMIT self->opened(*opened);
    ScreenStack* screens = self->stack();
    auto* projector = new SittingScreen(self->m_test, *opened);
    screens->pop();
    screens->push(projector);
}
