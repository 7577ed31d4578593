/*
 * Shows a bar at the bottom of a screen that either offers to undo something for a limited time or
 * follows a running job, and moves the keyboard focus to a card of a lazily built list. Both uses
 * share one button and begin with dismiss(), so a new one replaces whatever the bar held. The
 * button runs the stored action in the first case and restarts the stopped job in the second. The
 * bar lies over the screen outside any layout, so it places itself again when the screen is
 * resized.
 */
#include "undo_bar.h"

#include "accessibility.h"
#include "lists/lazy_list.h"
#include "sequence_job.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
constexpr int margin = 16;
constexpr int floatingRoom = 56 + 2 * margin; // the screen's floating button and its margins

const QString look = uR"(
QFrame#undoBar { background: #323232; border-radius: 8px; }
QFrame#undoBar QLabel { color: white; font-size: 14px; }
QFrame#undoBar QLabel#undoNote { color: #e0e0e0; font-size: 12px; }
QToolButton#undoButton { color: #9fa8da; background: transparent; border: none;
                         border-radius: 4px; font-size: 14px; font-weight: 600; padding: 6px 8px; }
QToolButton#undoButton:hover, QToolButton#undoButton:focus { background: rgba(255,255,255,0.16); }
)"_s;
} // namespace

// A row outside the list, such as -1, puts the focus on the list itself.
void focusCard(LazyList* list, qsizetype row) {
    if (row < 0 || row >= list->rowCount()) {
        list->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (!list->liveCard(row)) {
        // Rows are of one height, so a row's top is its share of the whole scrolled length.
        QScrollBar* bar = list->verticalScrollBar();
        // With a maximum of 1800, a page of 600 and 24 rows the length is 2400, so row 10 starts
        // at 1000. Near the end the scroll bar clamps the value to its maximum.
        const qint64 total = qint64(bar->maximum()) + bar->pageStep();
        bar->setValue(int(row * total / list->rowCount()));
    }
    // Looked up again because scrolling may have brought the card to life; if not, the list takes
    // the focus.
    QWidget* card = list->liveCard(row);
    if (!card) {
        list->setFocus(Qt::OtherFocusReason);
        return;
    }
    // A test card takes the focus on its body, a question card on itself.
    QWidget* target = card;
    if (card->focusPolicy() != Qt::StrongFocus) {
        for (QWidget* child : card->findChildren<QWidget*>()) {
            if (child->focusPolicy() == Qt::StrongFocus) {
                target = child;
                break;
            }
        }
    }
    target->setFocus(Qt::OtherFocusReason);
}

UndoBar::UndoBar(QWidget* screen)
    : QFrame(screen) {
    setObjectName(u"undoBar"_s);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(look);

    m_message = new QLabel(this);
    m_message->setObjectName(u"undoMessage"_s);
    // Plain text keeps markup inside a message from being interpreted.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_note = new QLabel(this);
    m_note->setObjectName(u"undoNote"_s);
    m_note->setTextFormat(Qt::PlainText);
    m_note->setWordWrap(true);
    m_undo = new QToolButton(this);
    m_undo->setObjectName(u"undoButton"_s);
    m_undo->setText(u"Отменить"_s);
    m_undo->setAccessibleName(u"Отменить"_s);
    m_undo->setToolTip(withKeys(m_undo->accessibleName(), QKeySequence::Undo));
    m_undo->setCursor(Qt::PointingHandCursor);
    connect(m_undo, &QToolButton::clicked, this, &UndoBar::undo);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(m_message);
    texts->addWidget(m_note);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 8, 8);
    row->addLayout(texts, 1);
    row->addWidget(m_undo, 0, Qt::AlignVCenter);

    // On the screen, so that it works only while the screen is the one on show.
    m_shortcut = new QShortcut(QKeySequence::Undo, screen);
    // Enabled only by offer(), so Ctrl+Z does not resume a job that failed.
    m_shortcut->setEnabled(false);
    connect(m_shortcut, &QShortcut::activated, m_undo, &QToolButton::click);

    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &UndoBar::dismiss);
    screen->installEventFilter(this);
    hide();
}

UndoBar::~UndoBar() = default;

void UndoBar::setMessage(const QString& message, const QString& note) {
    m_message->setText(message);
    m_note->setText(note);
    m_note->setVisible(!note.isEmpty());
    setAccessibleName(note.isEmpty() ? message : message + u". "_s + note);
    m_undo->setAccessibleDescription(message);
}

void UndoBar::offer(const QString& message, const QString& note, std::function<void()> undo) {
    // An earlier offer is dropped here without running its action. This has to come before the new
    // action is stored, because dismiss() clears it.
    dismiss();
    m_action = std::move(undo);
    m_undo->setText(u"Отменить"_s);
    m_undo->setAccessibleName(u"Отменить"_s);
    // follow() may have left the button hidden.
    m_undo->show();
    setMessage(message, note);
    m_shortcut->setEnabled(true);
    // Placed after the texts are set, since the height depends on how they wrap.
    place();
    show();
    raise();
    m_timer.start(m_timeout);
    // Heard with the way back, as a sighted user sees «Отменить» beside it.
    announce(this, accessibleName() + u". Отменить — Ctrl+Z"_s);
}

// Only watches the job, without starting it. No timer runs, so the bar stays until the job
// finishes or something dismisses it.
void UndoBar::follow(SequenceJob* job, const QString& doing) {
    dismiss();
    m_job = job;
    m_doing = doing;
    m_jobProgress = connect(job, &SequenceJob::progressed, this, &UndoBar::showJob);
    m_jobFinished = connect(job, &SequenceJob::finished, this, [this] {
        announce(this, u"Готово"_s);
        dismiss();
    });
    m_undo->setText(u"Продолжить"_s);
    m_undo->setAccessibleName(u"Продолжить"_s);
    // Hidden before showJob(), which compares this state with the job's and reveals the button if
    // the job has already failed.
    m_undo->hide();
    showJob();
    place();
    show();
    raise();
    announce(this);
}

void UndoBar::showJob() {
    if (!m_job)
        return;
    const bool failed = m_job->state() == SequenceJob::State::Failed;
    const SequenceProgress progress = m_job->progress();
    setMessage(failed ? m_job->failure()
                      : u"%1: %2 из %3"_s.arg(m_doing).arg(progress.done).arg(progress.total),
               {});
    const QString goOn =
        failed && m_job->changedMeanwhile() ? u"Обновить и повторить"_s : u"Продолжить"_s;
    m_undo->setText(goOn);
    m_undo->setAccessibleName(goOn);
    // True only when the button's state has to change: failed but hidden, or running again but
    // shown. Ordinary progress therefore neither moves the bar nor announces it. isHidden() tells
    // the button's own flag, which holds even while the bar itself is not yet shown.
    if (failed == m_undo->isHidden()) {
        m_undo->setVisible(failed);
        place();
        if (failed)
            announce(this);
    }
}

// Can be called when nothing is shown. It lets go of a followed job without stopping it.
void UndoBar::dismiss() {
    m_timer.stop();
    m_shortcut->setEnabled(false);
    m_action = nullptr;
    disconnect(m_jobProgress);
    disconnect(m_jobFinished);
    m_job = nullptr;
    // Hiding passes a focus on its button to the next control; the screens then place it.
    hide();
}

QString UndoBar::message() const {
    return isVisible() ? m_message->text() : QString();
}

QString UndoBar::note() const {
    return isVisible() ? m_note->text() : QString();
}

void UndoBar::undo() {
    if (m_job) {
        m_job->start(); // "Продолжить": from the step that stopped it
        return;
    }
    // Taken out first because dismiss() clears the member, and run last so that an action which
    // puts up a new offer does not have it hidden again.
    std::function<void()> action = std::exchange(m_action, nullptr);
    dismiss();
    if (action)
        action();
}

bool UndoBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    // The resize is only observed; the screen still receives it.
    return QFrame::eventFilter(watched, event);
}

void UndoBar::place() {
    const QWidget* screen = parentWidget();
    // A screen 400 wide gives 400 - 16 - 88 = 296, leaving the right side to the floating button;
    // below 264 the width stays at 160.
    const int width = std::max(160, screen->width() - margin - floatingRoom);
    const int height = std::max(56, heightForWidth(width));
    // The bottom edge is fixed at the margin, so a longer text makes the bar grow upwards.
    setGeometry(margin, screen->height() - height - margin, width, height);
}
