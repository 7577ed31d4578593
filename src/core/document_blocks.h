#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// A Word or LibreOffice document as its body's paragraphs and tables, in order: what the
// question reader needs of it, the same for .docx and .odt.

enum class ListKind { None, Numbered, Lettered, Bulleted };

struct DocumentBlock {
    int number = 0;    // counted from 1 over the body's paragraphs and tables
    QString text;      // a paragraph's text, line breaks as "\n"
    bool bold = false; // every letter of the paragraph in bold
    ListKind list = ListKind::None;
    int level = 0; // the list's depth, from 0
    bool isTable = false;
    QList<QStringList> rows; // a table's cells, each its paragraphs joined by "\n"
    // Left out of the text, so reported on its question.
    bool picture = false;
    bool formula = false;
};

// Adds a paragraph read inside a table to its last cell, and what it leaves out to the table.
void addToLastCell(DocumentBlock& table, const DocumentBlock& paragraph);

struct DocumentReading {
    QList<DocumentBlock> blocks;
    QString error; // why the file cannot be read at all, in Russian
};

// The body of a .docx (word/document.xml with word/numbering.xml for its lists) or of an
// .odt (content.xml). XML that declares a DTD is refused: neither format has one, and its
// entities are the billion-laughs attack.
DocumentReading readWordDocument(const QByteArray& file);
DocumentReading readOpenDocument(const QByteArray& file);
