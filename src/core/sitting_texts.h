#pragma once

// What the screens say of a sitting, in Russian: its code as pupils read it off a projector, its
// line in a test's menu, the counts of its progress and the time its pupils have left.

#include "sitting_json.h"

#include <QDateTime>
#include <QString>

// «482 913»: six digits in two groups, read aloud and typed more easily.
QString spacedCode(const QString& code);
// «Идёт: 5А, 5Б, код 482 913»; «Идёт: любой класс, код …» for a sitting open to any class.
QString sittingMenuText(const SittingRecord& sitting);
// «Начали 23 ученика · Завершили 17 из 23», the verbs agreeing with their counts.
QString progressText(const SittingProgress& progress);
// «Осталось 12 минут» until `deadline`, a minute begun counted whole; «Время вышло» after it.
QString timeLeftText(const QDateTime& deadline, const QDateTime& now);
// A pupil's state: «отвечает», or «завершено, оценка 4».
QString attemptStateText(const AttemptRecord& attempt);
