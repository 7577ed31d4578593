// Printed papers on their way out: Qt's print preview and dialog, or a PDF file.
#include "print/paper_output.h"

#include <QDir>
#include <QFileInfo>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace {

const QMarginsF margins(15, 15, 15, 15);

} // namespace

bool savePaperPdf(const QString& path, const QString& title, const PaperPainter& paint) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    {
        QPdfWriter pdf(&file);
        pdf.setTitle(title);
        pdf.setCreator(u"Зачёт"_s);
        pdf.setResolution(300);
        pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, margins,
                                      QPageLayout::Millimeter));
        paint(pdf);
    } // the writer finishes the file when it goes
    return file.error() == QFileDevice::NoError && file.commit();
}

void previewPaper(QWidget* parent, const QString& title, const PaperPainter& paint) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(title);
    printer.setPageMargins(margins, QPageLayout::Millimeter);
    QPrintPreviewDialog preview(&printer, parent);
    preview.setWindowTitle(u"Просмотр печати — "_s + title);
    preview.setAccessibleName(preview.windowTitle());
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                     [&paint](QPrinter* target) { paint(*target); });
    preview.exec();
}

std::optional<SavedPdf> savePaperPdfAs(QWidget* parent, const FileChooser& choose,
                                       const QString& dialogTitle, const QString& suggestedName,
                                       const QString& title, const PaperPainter& paint) {
    QString path =
        choose(parent, dialogTitle, inDocuments(suggestedName), u"Документ PDF (*.pdf)"_s);
    if (path.isEmpty())
        return std::nullopt;
    if (QFileInfo(path).suffix().isEmpty())
        path += u".pdf"_s;
    return SavedPdf{QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()),
                    savePaperPdf(path, title, paint)};
}

QString unwrittenPdfText(const SavedPdf& saved) {
    return u"Не удалось записать файл «%1». Выберите другую папку."_s.arg(saved.shownPath);
}
