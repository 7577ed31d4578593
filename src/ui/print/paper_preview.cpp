// Qt's print preview, in the reports' module (see report_module.h), so that the client does not
// load Qt Print Support at every start.
#include "print/paper_output.h"

#include <QMarginsF>
#include <QPrintPreviewDialog>
#include <QPrinter>

using namespace Qt::StringLiterals;

// The preview of the document on the printer's own paper; its printer button opens Qt's print
// dialog.
extern "C" Q_DECL_EXPORT void zachetPreviewPaper(QWidget* parent, const QString* title,
                                                 const PaperPainter* paint) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(*title);
    printer.setPageMargins(QMarginsF(paperMarginMm, paperMarginMm, paperMarginMm, paperMarginMm),
                           QPageLayout::Millimeter);
    QPrintPreviewDialog preview(&printer, parent);
    preview.setWindowTitle(u"Просмотр печати — "_s + *title);
    preview.setAccessibleName(preview.windowTitle());
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                     [paint](QPrinter* target) { (*paint)(*target); });
    preview.exec();
}
