#pragma once

class QProgressBar;
class QScrollArea;
class QString;
class QVBoxLayout;
class QWidget;

// The page both import screens are built on: a scrolled column with the screen's controls
// above the preview, and under it a bar that stays in view, the progress of the sending first.
struct ImportPage {
    QWidget* body = nullptr; // for Screen::setBody
    QVBoxLayout* column = nullptr;
    QScrollArea* scroll = nullptr;
    QWidget* content = nullptr;
    QVBoxLayout* lines = nullptr; // the scrolled column, parented by `content`
    QWidget* preview = nullptr;
    QVBoxLayout* previewLines = nullptr;
    QVBoxLayout* bottom = nullptr; // the bar, parented by `body`
    QProgressBar* progress = nullptr;
};

// The column, still empty, for the controls above the preview; `top` is its top margin.
ImportPage beginImportPage(QWidget* screen, int top);

// Ends the column with the preview, which the screen fills later, and opens the bar with a
// hidden progress bar whose accessible name says what is sent; the screen adds the rest.
void addPreviewAndBar(ImportPage& page, const QString& progressName);

// Takes every line out of the preview and deletes its widget.
void clearPreview(QVBoxLayout* previewLines);
