#pragma once

#include "bulk_formats.h"
#include "document_questions.h"

#include <QByteArray>

// A test's questions as a Word or LibreOffice document for colleagues to review: the test's
// name, then one table of the questions (question_table.h), which the document import reads
// back to the same seven texts. A question whose texts would not come back so is left out,
// named with why.
struct QuestionDocument {
    QByteArray bytes;
    QList<SkippedQuestion> skipped;
};
QuestionDocument writeQuestionDocument(const QString& testName, const QList<NewQuestion>& questions,
                                       DocumentFormat format);
