#pragma once

#include "bulk_formats.h"
#include "question_files.h"
#include "screen.h"
#include "tools/bulk_files.h"

#include <QList>
#include <QPointer>
#include <QTimer>
#include <qcoro/qcorotask.h>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class SequenceJob;

// "Импорт вопросов": GIFT or Aiken text pasted or opened from a file, read as it is typed
// into question cards as the questions screen shows them, with each problem on its line; or a
// Word or LibreOffice document, a Moodle XML file or a spreadsheet saved as CSV opened or
// dropped on the screen, with its problems by paragraph, line or row.
// Nothing is sent before "Добавить N вопросов"; then the questions go to the current test
// in order. A failure stops there and keeps the unsent ones on show, and the next press
// sends only those. The test's list is fetched once, when the screen is done.
class ImportQuestions final : public Screen {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ImportQuestions)

public:
    explicit ImportQuestions(QWidget* parent = nullptr);
    ~ImportQuestions() override;

    // Takes the current test as the one the questions go to.
    void attach(AppLogic& shared) override;
    // What "Открыть файл…" asks; the standard dialog unless a test hands in another.
    void setFileChooser(FileChooser chooser);
    void setText(const QString& text);
    // Reads a .docx, .odt, .xml, .csv, .xlsx or .ods (by its name), a text file else; a file
    // that cannot be read is said.
    void openPath(const QString& path);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    // Text pasted and not sent is asked about before it is thrown away.
    bool mayLeave() override;

private:
    // A file opened in place of the text.
    struct OpenedDocument {
        QByteArray bytes;
        QuestionFileKind kind;
        QString name;
    };

    void openFile();
    void showFileError(const QString& message);
    void textEdited();
    void reread();
    ReadQuestions readDocument() const;
    void showPreview();
    void send();
    void showSending();
    void stopped(const QString& why);
    void fetchIfSent();

    QString m_table;
    FileChooser m_choose;
    QPlainTextEdit* m_text = nullptr;
    QPushButton* m_open = nullptr;
    QComboBox* m_format = nullptr;
    QLineEdit* m_score = nullptr;
    QLabel* m_count = nullptr;
    QLabel* m_source = nullptr;
    QWidget* m_preview = nullptr;
    QVBoxLayout* m_previewLines = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_add = nullptr;
    QTimer m_rereadSoon;

    // What the press sends, in order, and what could not be read.
    QList<DraftQuestion> m_ready;
    QList<TextProblem> m_problems;
    ProblemPlace m_place = ProblemPlace::Line;
    // A document read in place of the text, until the text is typed in again.
    std::optional<OpenedDocument> m_document;
    // Once sent, the text no longer decides: the job carries the questions as they were read.
    QPointer<SequenceJob> m_job;
};
