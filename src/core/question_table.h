#pragma once

#include "bulk_formats.h"

#include <QList>
#include <QStringList>
#include <optional>

// A table of questions, one a row, as a document's table or a spreadsheet holds them, under a
// header row that names the columns in Russian or English: «Вопрос», «Тип», «Варианты»,
// «Верный ответ», «Баллы» and, for a matching's right column as shown, «Порядок справа».

struct TableRow {
    int place = 0; // the row's number (or paragraph) where problems are reported
    QStringList cells;
};

// The columns' titles, in the order the export writes them.
QStringList questionTableHeader();

// The questions of the rows below the header, or none when the first row is no such header.
// «Тип» is a type's name as the add-question form gives it or its code, or empty for a choice
// when options are given and a free answer when not. A list cell holds its items joined by
// ", " or one a line; for a matching «Варианты» are its left sides and «Верный ответ» their
// right sides, pair by pair.
std::optional<ReadQuestions> readQuestionTable(const QList<TableRow>& rows,
                                               const QString& defaultScore);

// The row of a question under questionTableHeader().
QStringList questionTableRow(const NewQuestion& question);
