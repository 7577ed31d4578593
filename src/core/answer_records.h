#pragma once

// Answers read straight into records: the charset step of json_answer, then simdjson, with no
// JSON document of Qt's in between. Each reading takes the body by value and frees it, and the
// parsed document, as soon as the records exist; equal texts within one answer share one string.

#include "data.h"

#include <QByteArray>
#include <QList>
#include <exception>
#include <optional>

// What an answer's array became: the records in array order up to the element that made none,
// and why the walk stopped there, or a null failure when every element made its record. A top
// level that is not an array makes no record and fails with DecodeError, an element with
// RecordError naming its index.
template <typename Record> struct RecordList {
    QList<Record> records;
    std::exception_ptr failure;
    qsizetype answerBytes = 0; // of the body read
};
using TestList = RecordList<Test>;
using QuestionList = RecordList<Question>;

// Throw DecodeError when the body is not text under its charset or not JSON.
TestList readTestList(const std::optional<QByteArray>& contentType, QByteArray body);
QuestionList readQuestionList(const std::optional<QByteArray>& contentType, QByteArray body);

// The grade rows that get a card (gradeRowTexts' rules), in array order. Throws DecodeError
// also when the top level is not an array.
// A large answer is read a batch of elements at a time, which holds less beside the rows.
QList<GradeRowTexts> readGradeRows(const std::optional<QByteArray>& contentType, QByteArray body);

// The batched reading alone, with batches of about `batchBytes`: the rows readGradeRows gives,
// or none where the answer is not an array of whole elements that simdjson reads batch by
// batch (readGradeRows then reads it as one document, which gives the verdict).
std::optional<QList<GradeRowTexts>>
readGradeRowsInBatches(const std::optional<QByteArray>& contentType, const QByteArray& body,
                       qsizetype batchBytes);
