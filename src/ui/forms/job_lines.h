#pragma once

#include <functional>

class QLabel;
class QString;
class QToolButton;
class QVBoxLayout;
class QWidget;
class SequenceJob;
struct SequenceProgress;

// The lines under a form that follow the change it started: how far it has come, why it
// stopped, and "Продолжить".

// "Продолжить": hidden until the form's change stops, then it goes on with that change from
// where it stopped.
QToolButton* continueButton(QWidget* parent, std::function<void()> goOn);

struct JobLines {
    QLabel* progress = nullptr;
    QLabel* failure = nullptr;
    QToolButton* goOn = nullptr;
    QToolButton* giveUp = nullptr; // "Отменить", once another teacher's change stopped it
};

// The lines made in `parent` and added to `column`, hidden until they have something to say;
// the first two are named NAMEProgress and NAMEFailure. A change stopped by another teacher's
// offers "Обновить и повторить" (`goOn`, which makes it again on top of theirs) and, when
// `giveUp` is given, "Отменить".
JobLines addJobLines(QWidget* parent, QVBoxLayout* column, const QString& name,
                     std::function<void()> goOn, std::function<void()> giveUp = {});

// Shows `why` under the form, with "Продолжить" focused when `canGoOn`, and tells a screen reader.
void showStop(const JobLines& lines, const QString& why, bool canGoOn = true);

// Whether `job` stopped because the server holds a test of the id it posts (409).
bool idTaken(const SequenceJob* job);

// Ties the lines to `job`: the progress line says `progressText` of it as it goes, a stop shows
// «Не сохранено.» and why, and `done` runs once it is finished; all of it only while `form`
// lives. A screen reader hears the progress line when the job starts and when it ends.
void followJob(QWidget* form, SequenceJob* job, const JobLines& lines,
               std::function<QString(const SequenceProgress&)> progressText,
               std::function<void()> done);
// The same for a form's one request: «Сохраняется…» while it runs.
void followSave(QWidget* form, SequenceJob* job, const JobLines& lines, std::function<void()> done);
