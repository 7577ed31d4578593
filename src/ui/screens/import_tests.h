#pragma once

#include "screen.h"
#include "test_archive.h"
#include "tools/bulk_files.h"

#include <QList>
#include <QStringList>
#include <qcoro/qcorotask.h>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

// "Импорт тестов": a zachet JSON file read whole, or refused with one message and nothing
// sent; a preview of each test with its question count, where an id the server already has
// is marked and takes another one. "Импортировать" creates each test, then its questions;
// a failure stops with a message, and "Продолжить" goes on from there. Before it does, it
// asks the server whether the post that failed arrived after all, so nothing goes twice.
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
    // The post that failed last, whose arrival is checked before going on.
    enum class Unsure { Nothing, Test, Question };

    QCoro::Task<> openFile();
    void showPreview(const QList<Test>& onServer);
    void checkIds();
    QString idOf(qsizetype entry) const;
    QCoro::Task<> run();
    QCoro::Task<bool> settleUnsure();
    void showProgress();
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
    // Where the import stands: the test being sent, whether it is created, and how many of
    // its questions are sent. Only a post that has answered moves it.
    QStringList m_ids;
    qsizetype m_test = 0;
    bool m_testPosted = false;
    qsizetype m_question = 0;
    Unsure m_unsure = Unsure::Nothing;
    bool m_running = false;
    bool m_started = false;
};
