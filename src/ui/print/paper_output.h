#pragma once

#include "tools/bulk_files.h"

#include <QString>
#include <functional>
#include <optional>

class QPagedPaintDevice;
class QWidget;

// The margins of every paper, printed or in a PDF, in millimetres.
inline constexpr qreal paperMarginMm = 15;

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

// A PDF saved where a person chose: the path as shown to them, and whether it was written.
struct SavedPdf {
    QString shownPath;
    bool written = false;
};
// Asks with `choose` where the PDF goes (offering `suggestedName` in the documents folder,
// ".pdf" added to a name without a suffix) and saves it; none when the dialog is cancelled.
std::optional<SavedPdf> savePaperPdfAs(QWidget* parent, const FileChooser& choose,
                                       const QString& dialogTitle, const QString& suggestedName,
                                       const QString& title, const PaperPainter& paint);
// What to say when a PDF could not be written.
QString unwrittenPdfText(const SavedPdf& saved);
