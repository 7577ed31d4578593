/*
 * Builds the Russian sentences about a sitting from its records, leaving noun and verb forms to
 * the plural helpers; the functions keep no state, and the current time is passed in by the
 * caller.
 */
#include "sitting_texts.h"

#include "russian_plural.h"

using namespace Qt::StringLiterals;

QString spacedCode(const QString& code) {
    // Only the length is checked; a code of another length is shown as it came.
    if (code.size() != 6)
        return code;
    return code.left(3) + u' ' + code.mid(3);
}

QString sittingMenuText(const SittingRecord& sitting) {
    const QString classes =
        sitting.classes.isEmpty() ? u"любой класс"_s : sitting.classes.join(u", "_s);
    // Both values go into one arg call, so a "%2" inside a class name is not taken for a
    // placeholder.
    return u"Идёт: %1, код %2"_s.arg(classes, spacedCode(sitting.code));
}

QString progressText(const SittingProgress& progress) {
    return u"%1 %2 · %3 %4 из %5"_s.arg(
        pluralForm(progress.begun, u"Начал"_s, u"Начали"_s, u"Начали"_s),
        countOf(progress.begun, Noun::Pupil),
        pluralForm(progress.finished, u"Завершил"_s, u"Завершили"_s, u"Завершили"_s),
        QString::number(progress.finished), QString::number(progress.begun));
}

QString timeLeftText(const QDateTime& deadline, const QDateTime& now) {
    const qint64 seconds = now.secsTo(deadline);
    if (seconds <= 0)
        return u"Время вышло"_s;
    // Rounds up: 60 seconds give 1 minute, 61 give (61 + 59) / 60 = 2. With 0 handled above, the
    // result is at least 1.
    const qint64 minutes = (seconds + 59) / 60;
    return pluralForm(minutes, u"Осталась"_s, u"Осталось"_s, u"Осталось"_s) + u' ' +
           countOf(minutes, Noun::Minute);
}

QString attemptStateText(const AttemptRecord& attempt) {
    if (!attempt.finished())
        return u"отвечает"_s;
    // Of the attempt, not the pupil: the form does not depend on who sat it.
    return attempt.grade.isEmpty() ? u"завершено"_s : u"завершено, оценка %1"_s.arg(attempt.grade);
}
