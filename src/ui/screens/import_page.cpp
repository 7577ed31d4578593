// The page the import screens share: the scrolled column, the preview and the bar below.
#include "screens/import_page.h"

#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int sideMargin = 13;

} // namespace

ImportPage beginImportPage(QWidget* screen, int top) {
    ImportPage page;
    page.body = new QWidget(screen);
    page.column = new QVBoxLayout(page.body);
    page.column->setContentsMargins(0, 0, 0, 0);
    page.scroll = new QScrollArea(page.body);
    page.scroll->setWidgetResizable(true);
    page.scroll->setFrameShape(QFrame::NoFrame);
    page.content = new QWidget(page.scroll);
    page.lines = new QVBoxLayout(page.content);
    page.lines->setContentsMargins(sideMargin, top, sideMargin, 8);
    return page;
}

void addPreviewAndBar(ImportPage& page, const QString& progressName) {
    page.preview = new QWidget(page.content);
    page.previewLines = new QVBoxLayout(page.preview);
    page.previewLines->setContentsMargins(0, 0, 0, 0);
    page.lines->addWidget(page.preview);
    page.lines->addStretch(1);
    page.scroll->setWidget(page.content);
    page.column->addWidget(page.scroll, 1);

    page.bottom = new QVBoxLayout;
    page.bottom->setContentsMargins(sideMargin, 4, sideMargin, 12);
    // The screen's own lines go in after the bar is placed: their widgets are the body's already.
    page.column->addLayout(page.bottom);
    page.progress = new QProgressBar(page.body);
    page.progress->setObjectName(u"importProgress"_s);
    page.progress->setAccessibleName(progressName);
    page.progress->hide();
    page.bottom->addWidget(page.progress);
}

void clearPreview(QVBoxLayout* previewLines) {
    while (QLayoutItem* item = previewLines->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}
