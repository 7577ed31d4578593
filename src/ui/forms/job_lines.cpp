#include "forms/job_lines.h"

#include "sequence_job.h"
#include "undo_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

void setButtonText(QToolButton* button, const QString& text) {
    button->setText(text);
    button->setAccessibleName(text);
}

} // namespace

QToolButton* continueButton(QWidget* parent, std::function<void()> goOn) {
    auto* button = new QToolButton(parent);
    button->setObjectName(u"continueButton"_s);
    setButtonText(button, u"Продолжить"_s);
    button->setCursor(Qt::PointingHandCursor);
    button->hide();
    QObject::connect(button, &QToolButton::clicked, button, std::move(goOn));
    return button;
}

JobLines addJobLines(QWidget* parent, QVBoxLayout* column, const QString& name,
                     std::function<void()> goOn, std::function<void()> giveUp) {
    const auto line = [&](const QString& suffix, const QString& look) {
        auto* label = new QLabel(parent);
        label->setObjectName(name + suffix);
        label->setStyleSheet(look);
        label->setWordWrap(true);
        label->hide();
        column->addWidget(label);
        return label;
    };
    JobLines lines;
    lines.progress = line(u"Progress"_s, u"color: #1a1c2e; font-size: 14px;"_s);
    lines.failure = line(u"Failure"_s, u"color: #c62828; font-size: 13px;"_s);
    lines.goOn = continueButton(parent, std::move(goOn));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(lines.goOn);
    if (giveUp) {
        lines.giveUp = new QToolButton(parent);
        lines.giveUp->setObjectName(name + u"GiveUp"_s);
        setButtonText(lines.giveUp, u"Отменить"_s);
        lines.giveUp->setCursor(Qt::PointingHandCursor);
        lines.giveUp->hide();
        QObject::connect(lines.giveUp, &QToolButton::clicked, lines.giveUp, std::move(giveUp));
        buttons->addWidget(lines.giveUp);
    }
    buttons->addStretch(1);
    column->addLayout(buttons);
    return lines;
}

void showStop(const JobLines& lines, const QString& why, bool canGoOn) {
    lines.failure->setText(why);
    lines.failure->setAccessibleName(why);
    lines.failure->show();
    const bool focusStays = lines.goOn->hasFocus();
    lines.goOn->setAccessibleDescription(why);
    lines.goOn->setVisible(canGoOn);
    // "Продолжить" takes the focus and is read with the reason as its description; a stop with
    // no way on, or one that finds the focus there already, is said.
    if (canGoOn)
        lines.goOn->setFocus(Qt::OtherFocusReason);
    if (!canGoOn || focusStays)
        announce(lines.failure);
}

bool idTaken(const SequenceJob* job) {
    const SequencePlan& plan = job->plan();
    return job->refusedStatus() == 409 && plan.current < qsizetype(plan.steps.size()) &&
           plan.steps.at(std::size_t(plan.current)).kind == SequenceStep::Kind::PostTest;
}

void followJob(QWidget* form, SequenceJob* job, const JobLines& lines,
               std::function<QString(const SequenceProgress&)> progressText,
               std::function<void()> done) {
    const auto showProgress = [job, lines, progressText = std::move(progressText)] {
        if (job->state() == SequenceJob::State::Running) {
            lines.failure->hide();
            lines.goOn->hide();
            if (lines.giveUp)
                lines.giveUp->hide();
        }
        const QString text = progressText(job->progress());
        lines.progress->setText(text);
        lines.progress->setAccessibleName(text);
        lines.progress->show();
    };
    QObject::connect(job, &SequenceJob::progressed, form, showProgress);
    // The form stays with everything typed; the teacher reads that it was not saved first.
    QObject::connect(job, &SequenceJob::failed, form, [lines, job](const QString& why) {
        // Stopped by another teacher's change, it is made again on top of theirs, or given up.
        const bool theirs = job->changedMeanwhile();
        setButtonText(lines.goOn, theirs ? u"Обновить и повторить"_s : u"Продолжить"_s);
        if (lines.giveUp)
            lines.giveUp->setVisible(theirs);
        showStop(lines, u"Не сохранено. "_s + why);
    });
    // A screen reader hears the change begin and end, not each of its steps.
    QObject::connect(job, &SequenceJob::finished, form, [lines, done = std::move(done)] {
        announce(lines.progress);
        done();
    });
    showProgress();
    announce(lines.progress);
}

void followSave(QWidget* form, SequenceJob* job, const JobLines& lines,
                std::function<void()> done) {
    followJob(
        form, job, lines, [](const SequenceProgress&) { return u"Сохраняется…"_s; },
        std::move(done));
    // Stopped, it is no longer being saved; the line beneath says so.
    QObject::connect(job, &SequenceJob::failed, form, [lines] { lines.progress->hide(); });
}
