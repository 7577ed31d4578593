#pragma once

#include <QString>
#include <functional>

class QPagedPaintDevice;
class QWidget;

// Paints a document on whatever paged device it is given: a printer or a PDF.
using PaperPainter = std::function<void(QPagedPaintDevice& device)>;

// A4 pages with margins of 15 mm, written to a temporary file beside `path` that replaces
// it only once complete. False when the file cannot be written.
bool savePaperPdf(const QString& path, const QString& title, const PaperPainter& paint);

// Qt's print preview of the document on the printer's own paper; its printer button opens
// Qt's print dialog.
void previewPaper(QWidget* parent, const QString& title, const PaperPainter& paint);

// How a screen shows a document before printing: the preview, or a stand-in of a test.
using PaperPreview =
    std::function<void(QWidget* parent, const QString& title, const PaperPainter&)>;
