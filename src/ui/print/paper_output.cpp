// Printed papers on their way out: Qt's print preview and dialog, or a PDF file.
#include "print/paper_output.h"

#include "report_module.h"

#include <QDir>
#include <QFileInfo>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace {

// Sends a painted document to a PDF file or to the print preview; the PaperPainter does the
// drawing in both cases. savePaperPdfAs asks for a path, completes it and passes it to
// savePaperPdf, while previewPaper hands everything to a function looked up by name in another
// module.
const QMarginsF margins(paperMarginMm, paperMarginMm, paperMarginMm, paperMarginMm);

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
    // commit() puts the finished file in place, so it must follow the writer's end. On failure an
    // earlier file at `path` is left as it was.
    return file.error() == QFileDevice::NoError && file.commit();
}

void previewPaper(QWidget* parent, const QString& title, const PaperPainter& paint) {
    // Qt's preview comes from the reports' module, opened at the first preview.
    using Preview = void (*)(QWidget*, const QString*, const PaperPainter*);
    // The name and the signature must match the exported function, as the cast checks neither.
    // Without the function, no preview opens.
    if (const auto preview = reinterpret_cast<Preview>(reportModuleFunction("zachetPreviewPaper")))
        preview(parent, &title, &paint);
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
    // The path is returned even when writing fails, so that unwrittenPdfText can name it.
    return SavedPdf{QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()),
                    savePaperPdf(path, title, paint)};
}

QString unwrittenPdfText(const SavedPdf& saved) {
    return u"Не удалось записать файл «%1». Выберите другую папку."_s.arg(saved.shownPath);
}
