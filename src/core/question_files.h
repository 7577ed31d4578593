#pragma once

#include "bulk_formats.h"

#include <QByteArray>
#include <QString>

// A file of questions read by its kind, the kind told by the file's name: what the import screen
// opens or takes dropped, and what a program reading files of questions reads the same way.
enum class QuestionFileKind { Text, Word, OpenDocument, MoodleXml, Csv, Excel, OpenDocumentSheet };

// .docx, .odt, .xml, .csv, .xlsx, .ods by the suffix in any case; a text file else.
QuestionFileKind questionFileKind(const QString& fileName);

// The questions of a file not of text (a text is read as GIFT or Aiken, as detected).
ReadQuestions readQuestionFile(const QByteArray& bytes, QuestionFileKind kind,
                               const QString& defaultScore);
