#pragma once

#include "screen.h"
#include "test_archive.h"
#include "tools/bulk_files.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <qcoro/qcorotask.h>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class SequenceJob;

// "Импорт тестов": a zachet JSON file read whole, or refused with one message and nothing
// sent; a preview of each test with its question count, where an id the server already has
// is marked and takes another one. "Импортировать" creates each test, then its questions;
// a refused or unanswered request stops it with a message, and "Продолжить" goes on from
// there: the import is a job of AppLogic's, which asks the server whether a post that got no
// answer arrived after all, so nothing goes twice.
class ImportTests final : public Screen {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ImportTests)

public:
    explicit ImportTests(QWidget* parent = nullptr);
    ~ImportTests() override;

    // What "Открыть файл…" asks; the standard dialog unless a test hands in another.
    void setFileChooser(FileChooser chooser);

private:
    // One test of the file and, when its id is taken, the field for another.
    struct Entry {
        ArchivedTest archived;
        QLabel* clash = nullptr;
        QLineEdit* newId = nullptr;
    };
    QCoro::Task<> openFile();
    void showPreview(const QList<Test>& onServer);
    void checkIds();
    QString idOf(qsizetype entry) const;
    void run();
    void showProgress();
    void stopped(const QString& why);
    void done();
    void say(const QString& text, bool failure);

    FileChooser m_choose;
    QPushButton* m_open = nullptr;
    QLabel* m_message = nullptr;
    QWidget* m_preview = nullptr;
    QVBoxLayout* m_previewLines = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_progressText = nullptr;
    QPushButton* m_import = nullptr;

    QList<Entry> m_entries;
    QStringList m_serverIds;
    QPointer<SequenceJob> m_job;
    bool m_started = false;
};
