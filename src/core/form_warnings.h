#pragma once

#include "data.h"

#include <QString>
#include <optional>

// What a form says once before it sends values that make no sense to a pupil's grade, though a
// server may take them: the field to say it under and the words. A second «ОК» sends them.
struct FormWarning {
    enum class Field { Score3, Score4, Score5, CorrectAnswer, ComparableTo };
    Field field;
    QString text;
};

// The scores of the grades must rise from two to five; the first grade whose score is not
// above the one before is named, equal ones too.
std::optional<FormWarning> scoreOrderWarning(const Test& test);

// A choice whose correct answers are not all among its options, or a matching whose two sides
// differ in length, as the lists are sent (split at ", ").
std::optional<FormWarning> questionWarning(const NewQuestion& question);
