/*
 * Keeps the open screens as pages of a stacked widget, the last page being the one on top. Pushing
 * links a screen to the stack and to the shared logic before showing it; popping returns to the
 * page below. Closing the window first looks for running jobs.
 */
#include "screen_stack.h"

#include "bloc.h"
#include "screen.h"
#include "sequence_job.h"

#include <QCloseEvent>
#include <QMessageBox>
#include <QPushButton>

using namespace Qt::StringLiterals;

ScreenStack::ScreenStack(std::function<AppLogic&()> sharedAppLogic, QWidget* parent)
    : QStackedWidget(parent)
    , m_sharedAppLogic(std::move(sharedAppLogic)) {}

void ScreenStack::push(Screen* screen) {
    // Set before attach, so that an override of it can already use stack().
    screen->m_stack = this;
    screen->attach(m_sharedAppLogic());
    setCurrentIndex(addWidget(screen));
    screen->setFocus();
}

void ScreenStack::pop() {
    // The bottom screen stays, or the window would be empty.
    if (count() <= 1)
        return;
    Screen* screen = top();
    removeWidget(screen);
    setCurrentIndex(count() - 1);
    Q_EMIT screen->closed();
    // Deleted later, since pop may be running inside a click of this screen's own button.
    screen->deleteLater();
}

Screen* ScreenStack::top() const {
    return static_cast<Screen*>(widget(count() - 1));
}

// A change still being saved would stop half-way: the journal keeps it for the next start, but
// the teacher is asked first.
void ScreenStack::closeEvent(QCloseEvent* event) {
    qsizetype done = 0;
    qsizetype total = 0;
    for (const SequenceJob* job : m_sharedAppLogic().unfinishedJobs()) {
        if (job->state() != SequenceJob::State::Running)
            continue;
        done += job->progress().done;
        total += job->progress().total;
    }
    if (total == 0) {
        event->accept();
        return;
    }
    QMessageBox ask(QMessageBox::Warning, windowTitle(),
                    u"Сохраняется: %1 из %2. Закрыть всё равно?"_s.arg(done).arg(total),
                    QMessageBox::NoButton, this);
    ask.setInformativeText(u"Несохранённое будет предложено закончить при следующем запуске."_s);
    QPushButton* close = ask.addButton(u"Закрыть"_s, QMessageBox::DestructiveRole);
    QPushButton* stay = ask.addButton(u"Не закрывать"_s, QMessageBox::RejectRole);
    ask.setDefaultButton(stay);
    ask.setObjectName(u"closeWhileSaving"_s);
    ask.exec();
    // Dismissing the question in any other way keeps the window open.
    if (ask.clickedButton() == close)
        event->accept();
    else
        event->ignore();
}
