#pragma once

#include "data.h"
#include "note_line.h"
#include "screen.h"
#include "tools/bulk_files.h"

#include <optional>
#include <qcoro/qcorotask.h>

struct ArchivedTest;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

// "Экспорт теста" writes one test and its questions to a file: zachet JSON, GIFT, Moodle XML,
// or a Word or LibreOffice document of one table; "Экспорт всех тестов" writes every test of
// the server with its questions to one file, zachet JSON (a backup) or Moodle XML (a category
// a test), with a progress bar while the questions are fetched. Nothing is written until
// everything has arrived, and then whole or not at all.
class ExportTests final : public Screen {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ExportTests)

public:
    // One test, or every test when none is given.
    explicit ExportTests(std::optional<Test> one = std::nullopt, QWidget* parent = nullptr);
    ~ExportTests() override;

    // What "Сохранить в файл…" asks; the standard dialog unless a test hands in another.
    void setFileChooser(FileChooser chooser);

private:
    QCoro::Task<> save();
    void read(const QList<Test>& tests);
    void write(const QList<ArchivedTest>& archived);
    // The saving has ended: the button is offered again and `text` says how.
    void done(const QString& text, NoteKind kind = NoteKind::Problem);
    void say(const QString& text, NoteKind kind = NoteKind::Problem);

    // Where the questions read go once they are all there.
    struct Target {
        int format = 0;
        QString path;
    };

    std::optional<Test> m_one;
    FileChooser m_choose;
    QComboBox* m_format = nullptr;
    QPushButton* m_save = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_status = nullptr;
    Target m_target;
    bool m_saving = false;
};
