#pragma once

// What a pupil's page is shown of a sitting's test and what it may send back: the questions
// without their key, options in an order of the attempt's own, the answers checked against the
// questions, and the attempt scored by the key the client's preview uses.

#include "sitting_records.h"

#include <QByteArray>
#include <QJsonValue>
#include <optional>

struct PupilResult;

// The attempt as its page shows it: the questions (no key: a choice's options and a matching's
// right column in the attempt's seeded order), the answers saved, the seconds left (none without
// a limit) and, once finished, the result.
QByteArray pupilViewJson(const SittingTest& test, const Attempt& attempt,
                         const SavedAnswers& answers, std::optional<qint64> secondsLeft);

// The answer to one question as it is stored, or none when it does not fit the question: a typed
// text for a free answer, options of the question for a choice, one right-hand item (or "") per
// left-hand one for a matching.
std::optional<QString> checkedAnswer(const QuestionRecord& question, const QJsonValue& answer);

// The saved answers scored by the preview's own key.
PupilResult scoreAnswers(const SittingTest& test, const SavedAnswers& answers);

// The result's texts as an attempt and a grade row keep them.
QString scoreText(double score);
QString gradeText(const PupilResult& result);
