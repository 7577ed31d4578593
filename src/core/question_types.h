#pragma once

#include <QString>
#include <span>

// What a question asks for, and so which of its lists it uses: a free answer and a
// choice show their options and the right answer; a matching shows its two sides.
enum class QuestionKind { FreeAnswer, Choice, Matching };

// One kind of question: the code the server stores, the name the add-question
// form offers, and the type line a question card shows.
struct QuestionType {
    QuestionKind kind;
    QString code;
    QString label;
    QString cardLine;
};

// The three kinds, in the order the form offers them.
std::span<const QuestionType> questionTypes();

// The kind with exactly this code, or none: codes are compared as sent ("WR" is no kind).
const QuestionType* questionTypeOf(const QString& code);

// The code of a kind: "wr", "ch" or "co".
QString typeCode(QuestionKind kind);
