#pragma once

#include "data.h"
#include "note_line.h"
#include "print/paper_output.h"
#include "screen.h"
#include "tools/bulk_files.h"

#include <QList>
#include <optional>
#include <qcoro/qcorotask.h>

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;
struct TestPaperRequest;

// "Печать теста": the number of variants and which papers (the sheet, the answer sheet, the
// key), then Qt's print preview (Ctrl+P) or a PDF file (Ctrl+S). Given no questions, it
// fetches the test's own when it is pushed.
class PrintTest final : public Screen {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PrintTest)

public:
    explicit PrintTest(Test test, std::optional<QList<Question>> questions = std::nullopt,
                       QWidget* parent = nullptr);
    ~PrintTest() override;

    void attach(AppLogic& shared) override;

    // Stand-ins for the file dialog and the print preview, for a test.
    void setFileChooser(FileChooser chooser);
    void setPreview(PaperPreview preview);

    TestPaperRequest request() const;
    // "Печать…" and "Сохранить в PDF…", as the buttons and their keys run them.
    void print();
    void savePdf();

private:
    QCoro::Task<> fetchQuestions();
    PaperPainter painter() const;
    QString title() const;
    void say(const QString& text, NoteKind kind = NoteKind::Problem);
    void setReady(bool ready);

    Test m_test;
    std::optional<QList<Question>> m_questions;
    FileChooser m_choose;
    PaperPreview m_preview;
    QSpinBox* m_variants = nullptr;
    QCheckBox* m_sheets = nullptr;
    QCheckBox* m_answerSheets = nullptr;
    QCheckBox* m_keys = nullptr;
    QPushButton* m_print = nullptr;
    QPushButton* m_pdf = nullptr;
    QLabel* m_status = nullptr;
};
