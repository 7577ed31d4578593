#pragma once

#include <QList>
#include <QScrollArea>
#include <QValidator>

class QAbstractButton;
class QLabel;
class QLineEdit;

// Keeps only the digits 0 to 9 of whatever is typed or pasted, so the digits
// around a dropped character stay, in their order.
class DigitsOnlyValidator final : public QValidator {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DigitsOnlyValidator)

public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};

// A scrolling column of compact rows within side margins, each a label on the left half and a
// control on the right half, a two-line message under it. Its rows scroll above the room of the
// floating «ОК», never beneath it. Text inputs are checked together, and only on request:
// an empty one shows its message under it until the next check.
class InputForm final : public QScrollArea {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InputForm)

public:
    enum class Accepts { AnyText, DigitsOnly };

    static constexpr int rowHeight = 72;
    // Between the window's edges and the labels and controls, and the lines beneath the form.
    static constexpr int sideMargin = 13;

    explicit InputForm(QWidget* parent = nullptr);
    ~InputForm() override;

    // A one-line input whose accessible name is the label; it fails the check when empty.
    QLineEdit* addTextRow(const QString& label, const QString& emptyMessage,
                          Accepts accepts = Accepts::AnyText);
    // Another control, such as a drop-down, which is never checked.
    void addRow(const QString& label, QWidget* control);

    // A hidden row keeps its control and whatever it holds.
    void setRowShown(QWidget* control, bool shown);

    // Checks the inputs of the rows shown, all of them; true when none is empty.
    bool validate();
    // Shows `message` under a text input in place of its own, until the next check.
    void refuse(QLineEdit* input, const QString& message);

    // Tab runs from `before` through the controls top to bottom to `after`;
    // Ctrl+Enter presses `submit`.
    void chainKeyboard(QWidget* before, QAbstractButton* submit);
    QWidget* firstControl() const;

private:
    struct Row {
        QWidget* row = nullptr;
        QWidget* control = nullptr;
        QLineEdit* input = nullptr; // none for controls that are never checked
        QLabel* message = nullptr;
        QString emptyMessage;
    };

    Row& insertRow(const QString& label, QWidget* control);
    static void showMessage(const Row& row, bool shown);

    QWidget* m_content = nullptr;
    QList<Row> m_rows;
};
