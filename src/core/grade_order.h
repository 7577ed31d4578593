#pragma once

#include "data.h"

#include <QList>

// The orders the grades screen offers; Received is the server's order.
enum class GradeOrder { Received, Pupil, Class, Test, Grade };

// The indices of `rows` in the given order. The sort is stable: rows that compare
// equal keep the server's order. Texts compare as Russian readers expect, with
// numbers inside them in numeric order ("5А" before "10Б"); grades go best first:
// whole numbers from the highest down, then any other text.
QList<qsizetype> gradeRowOrder(const QList<GradeRowTexts>& rows, GradeOrder order);
