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
QList<GradeRowTexts> readGradeRows(const std::optional<QByteArray>& contentType, QByteArray body);
