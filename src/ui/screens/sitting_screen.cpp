/*
 * Builds the projector screen of a sitting and keeps it current by polling. The constructor lays
 * out the widgets; attach fills in the address and QR code and starts the timer, and each tick
 * runs refresh. That fetches the progress, then the attempts; showProgress and showAttempts store
 * them in m_sitting and m_attempts, and both redraw the time left from the two. Ending runs from
 * askToEnd through end to one more refresh. Each coroutine bars overlapping runs with a flag and
 * survives the screen's deletion through a QPointer.
 */
#include "screens/sitting_screen.h"

#include "accessibility.h"
#include "bloc.h"
#include "note_line.h"
#include "russian_plural.h"
#include "sitting_client.h"
#include "sitting_texts.h"
#include "tools/qr_image.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The code is read from the back of a classroom: its digits a sixth of the window's height.
constexpr double codeShare = 0.17;
constexpr double qrShare = 0.36;

// Sets a cell's text only when it changed, so that a refresh repaints nothing else.
void setCell(QTableWidget* table, int row, int column, const QString& text) {
    // A new row has no items, so item() is null until the first refresh fills the cell; setItem
    // then hands the item to the table, which owns it.
    QTableWidgetItem* item = table->item(row, column);
    if (!item) {
        item = new QTableWidgetItem(text);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        table->setItem(row, column, item);
    } else if (item->text() != text) {
        item->setText(text);
    }
}

void setLine(QLabel* label, const QString& text) {
    if (label->text() != text) {
        label->setText(text);
        label->setAccessibleName(text);
    }
}

} // namespace

// The base class is initialised first, so the title reads test.testName before test is moved into
// m_test. The body reads m_sitting, as sitting has been moved from by then.
SittingScreen::SittingScreen(Test test, SittingRecord sitting, QWidget* parent)
    : Screen(u"«%1»"_s.arg(test.testName), parent)
    , m_test(std::move(test))
    , m_sitting(std::move(sitting)) {
    setBackButton();
    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);

    auto* top = new QHBoxLayout;
    auto* words = new QVBoxLayout;
    auto* codeTitle = new QLabel(u"Код теста"_s, body);
    m_code = new QLabel(spacedCode(m_sitting.code), body);
    m_code->setObjectName(u"sittingCode"_s);
    m_code->setAccessibleName(u"Код теста: %1"_s.arg(spacedCode(m_sitting.code)));
    m_code->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_address = new QLabel(body);
    m_address->setObjectName(u"sittingAddress"_s);
    m_address->setWordWrap(true);
    m_address->setTextInteractionFlags(Qt::TextSelectableByMouse);
    words->addWidget(codeTitle);
    words->addWidget(m_code);
    words->addWidget(m_address);
    words->addStretch(1);
    m_qr = new QLabel(body);
    m_qr->setObjectName(u"sittingQr"_s);
    m_qr->setAccessibleName(u"QR-код адреса теста"_s);
    top->addLayout(words, 1);
    top->addWidget(m_qr, 0, Qt::AlignTop);
    column->addLayout(top);

    m_counts = new QLabel(body);
    m_counts->setObjectName(u"sittingCounts"_s);
    m_timeLeft = new QLabel(body);
    m_timeLeft->setObjectName(u"sittingTimeLeft"_s);
    m_note = new QLabel(body);
    m_note->setObjectName(u"sittingNote"_s);
    m_note->setWordWrap(true);
    m_note->hide();
    column->addWidget(m_counts);
    column->addWidget(m_timeLeft);
    column->addWidget(m_note);

    m_pupils = new QTableWidget(0, 3, body);
    m_pupils->setObjectName(u"sittingPupils"_s);
    m_pupils->setAccessibleName(u"Ученики"_s);
    m_pupils->setHorizontalHeaderLabels({u"Ученик"_s, u"Класс"_s, u"Состояние"_s});
    m_pupils->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_pupils->verticalHeader()->hide();
    m_pupils->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pupils->setSelectionBehavior(QAbstractItemView::SelectRows);
    column->addWidget(m_pupils, 1);

    m_end = new QToolButton(body);
    m_end->setObjectName(u"endSitting"_s);
    m_end->setText(u"Завершить досрочно"_s);
    m_end->setAccessibleName(m_end->text());
    // Set after the text, because setText replaces a button's shortcut with the text's mnemonic,
    // and this text has none.
    m_end->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    m_end->setToolTip(withKeys(m_end->text(), m_end->shortcut()));
    column->addWidget(m_end, 0, Qt::AlignLeft);
    connect(m_end, &QToolButton::clicked, this, &SittingScreen::askToEnd);
    setBody(body);
    setFocusProxy(m_pupils);

    m_timer = new QTimer(this);
    m_timer->setInterval(refreshMs);
    connect(m_timer, &QTimer::timeout, this, [this] { refresh(); }); // the note says how it went
}

SittingScreen::~SittingScreen() = default;

void SittingScreen::attach(AppLogic& shared) {
    Screen::attach(shared);
    const QString address = SittingClient::of(*appLogic).pupilUrl(m_sitting.code).toString();
    // The address without the code is what pupils type; the QR code carries the code too.
    QString page = address.left(address.indexOf(u'?'));
    // Everything from the first «?» on has been cut; with no «?» indexOf gives -1, and left(-1)
    // keeps the whole address.
    m_address->setText(u"Адрес: %1"_s.arg(page));
    m_address->setAccessibleName(m_address->text());
    // Kept on the label for fitToWindow, which draws no QR code while this property is empty, as
    // on a resize before attach; so it is set before the call below.
    m_qr->setProperty("address", address);
    fitToWindow();
    showTimeLeft();
    refresh(); // not awaited: the note says how it went
    m_timer->start();
}

void SittingScreen::resizeEvent(QResizeEvent* event) {
    Screen::resizeEvent(event);
    fitToWindow();
}

void SittingScreen::fitToWindow() {
    const int height = window()->height();
    QFont big = m_code->font();
    big.setPixelSize(std::max(24, int(height * codeShare)));
    big.setBold(true);
    m_code->setFont(big);
    const int side = std::max(120, int(height * qrShare));
    const QString address = m_qr->property("address").toString();
    // m_qrSide is stored only past this check, so a call before the address is known leaves it 0
    // and the one from attach still draws. Later calls return here while the side is unchanged, as
    // when only the window's width changes.
    if (side == m_qrSide || address.isEmpty())
        return;
    m_qrSide = side;
    m_qr->setPixmap(QPixmap::fromImage(qrImage(address, side)));
}

QCoro::Task<> SittingScreen::refresh() {
    // A tick that comes while the last refresh still waits for the server is dropped, so answers
    // cannot overtake one another.
    if (m_refreshing || !appLogic)
        co_return;
    m_refreshing = true;
    const QPointer<SittingScreen> self(this);
    SittingClient& client = SittingClient::of(*appLogic);
    const QString code = m_sitting.code;
    QString failed;
    std::optional<SittingProgress> progress;
    std::optional<QList<AttemptRecord>> attempts;
    // If the first request fails the second is not sent; if only the second fails, progress
    // already holds a value and is shown along with the note.
    try {
        progress = co_await client.progress(code);
        attempts = co_await client.attempts(code);
    } catch (const SittingError& error) {
        failed = error.message; // logged by the client
    } catch (const std::exception&) {
        failed = u"Ход теста не получен."_s;
    }
    // The screen may have been deleted during the waits: no member is touched between them and
    // this check.
    if (!self)
        co_return;
    self->m_refreshing = false;
    if (progress)
        self->showProgress(*progress);
    if (attempts)
        self->showAttempts(*attempts);
    if (!failed.isEmpty())
        showNote(self->m_note, failed, NoteKind::Problem);
    else if (self->m_note->isVisible())
        self->m_note->hide();
}

void SittingScreen::showProgress(const SittingProgress& progress) {
    // Stored before anything else: open() and showTimeLeft below read the new record.
    m_sitting = progress.sitting;
    const QString counts = progressText(progress);
    if (m_counts->text() != counts) {
        setLine(m_counts, counts);
        // Told when the counts change, not at every refresh.
        announce(m_counts);
    }
    // Once the sitting is closed, polling stops and nothing here starts it again; attempts fetched
    // in the same refresh are still shown after this.
    if (!m_sitting.open()) {
        m_timer->stop();
        m_end->setEnabled(false);
    }
    showTimeLeft();
}

void SittingScreen::showAttempts(const QList<AttemptRecord>& attempts) {
    m_attempts = attempts;
    if (m_pupils->rowCount() != attempts.size())
        m_pupils->setRowCount(int(attempts.size()));
    for (int row = 0; row < attempts.size(); ++row) {
        const AttemptRecord& attempt = attempts.at(row);
        setCell(m_pupils, row, 0, attempt.pupil);
        setCell(m_pupils, row, 1, attempt.classNumber);
        setCell(m_pupils, row, 2, attemptStateText(attempt));
    }
    showTimeLeft();
}

// Called after either half of a refresh, as it needs both the sitting and the attempts. A closed
// sitting is handled first, then one without a limit (minutes 0). Otherwise the last deadline of
// the attempts counts; until there is one, a sitting of 40 minutes shows those 40 minutes.
void SittingScreen::showTimeLeft() {
    if (!m_sitting.open()) {
        setLine(m_timeLeft, u"Тест завершён"_s);
        return;
    }
    if (m_sitting.minutes == 0) {
        setLine(m_timeLeft, u"Без ограничения времени"_s);
        return;
    }
    const std::optional<QDateTime> last = lastDeadline(m_attempts);
    setLine(m_timeLeft, last ? timeLeftText(*last, QDateTime::currentDateTimeUtc())
                             : u"На тест: %1"_s.arg(countOf(m_sitting.minutes, Noun::Minute)));
}

void SittingScreen::askToEnd() {
    if (m_ending || !m_sitting.open())
        return;
    auto* ask =
        new QMessageBox(QMessageBox::Question, u"Завершить досрочно"_s,
                        u"Завершить тест для всех учеников?"_s, QMessageBox::NoButton, this);
    ask->setObjectName(u"endSittingAsk"_s);
    ask->setInformativeText(
        u"Ученики, которые ещё отвечают, получат оценку за то, что успели ответить."_s);
    QPushButton* yes = ask->addButton(u"Завершить"_s, QMessageBox::DestructiveRole);
    QPushButton* no = ask->addButton(u"Не завершать"_s, QMessageBox::RejectRole);
    // Enter then keeps the test going, and so does Escape, which presses the only button with
    // RejectRole.
    ask->setDefaultButton(no);
    // open() below returns at once, so the box lives on the heap and deletes itself when closed.
    ask->setAttribute(Qt::WA_DeleteOnClose);
    connect(ask, &QMessageBox::buttonClicked, this, [this, yes](QAbstractButton* clicked) {
        if (clicked == yes)
            end(); // not awaited: the note says how it went
    });
    ask->open();
}

QCoro::Task<> SittingScreen::end() {
    if (m_ending)
        co_return;
    // Set before the wait and cleared after it whatever the outcome, so a failed ending can be
    // tried again.
    m_ending = true;
    m_end->setEnabled(false);
    const QPointer<SittingScreen> self(this);
    SittingClient& client = SittingClient::of(*appLogic);
    QString failed;
    try {
        co_await client.close(m_sitting.code);
    } catch (const SittingError& error) {
        failed = error.message; // logged by the client
    } catch (const std::exception&) {
        failed = u"Тест не завершён."_s;
    }
    if (!self)
        co_return;
    self->m_ending = false;
    if (!failed.isEmpty()) {
        self->m_end->setEnabled(true);
        showNote(self->m_note, failed, NoteKind::Problem);
        co_return;
    }
    // If a timed refresh is already waiting, this one returns at once, and the next tick brings
    // the new state.
    co_await self->refresh();
}
