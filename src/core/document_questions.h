#pragma once

#include "bulk_formats.h"
#include "document_blocks.h"

#include <QByteArray>

// Questions as teachers write them in Word and LibreOffice: a numbered list of questions, each
// followed by its options (а) б) в), a) b) c), a lettered or bulleted list), the right ones
// marked with «+» or «*» before them or in bold; «Ответ: …» for a free answer (or the letters
// of the right options), «Баллы: 2» for a score, a two-column table for a matching's pairs.
// A document whose first table is a table of questions (question_table.h) is read as that.
// Problems are numbered by paragraph.
ReadQuestions readDocumentQuestions(const QList<DocumentBlock>& blocks,
                                    const QString& defaultScore);

enum class DocumentFormat { Word, OpenDocument };

// A .docx or .odt file read whole; a file that cannot be read is one problem at paragraph 0.
ReadQuestions readDocumentFile(const QByteArray& file, DocumentFormat format,
                               const QString& defaultScore);
