#pragma once

#include "data.h"

#include <QList>
#include <QString>

// What another teacher changed in a test since this one opened it, and a change of its list
// made again on top of theirs. Questions are matched by their seven texts, each of one list
// answering for one of the other.

// The difference in the words the teacher reads after «Тест изменён на сервере: »: «добавлен
// вопрос «…»», «удалено 2 вопроса: «…», «…»», «изменён вопрос «…»» (one of its text gone and
// another come), «изменён порядок вопросов». Empty when the test holds what was opened.
QString changeMeanwhile(const QList<NewQuestion>& opened, const QList<NewQuestion>& held);

// The list that the change from `opened` to `wanted` makes of `held`, the test as the other
// teacher left it: a question the change kept stays only while `held` has it, one it added goes
// where it put it, one it removed stays out, and those added meanwhile follow at the end.
QList<NewQuestion> changeOnto(const QList<NewQuestion>& opened, const QList<NewQuestion>& wanted,
                              const QList<NewQuestion>& held);
