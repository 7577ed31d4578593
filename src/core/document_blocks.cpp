// What the readers of both formats do alike with a table's paragraphs.
#include "document_blocks.h"

void addToLastCell(DocumentBlock& table, const DocumentBlock& paragraph) {
    table.picture = table.picture || paragraph.picture;
    table.formula = table.formula || paragraph.formula;
    if (table.rows.isEmpty() || table.rows.last().isEmpty())
        return;
    QString& cell = table.rows.last().last();
    if (!cell.isEmpty())
        cell += u'\n';
    cell += paragraph.text;
}
