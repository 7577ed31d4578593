#pragma once

#include "data.h"

#include <QScrollArea>

class QVBoxLayout;

// One question whole, for reading: its text wrapped, its type, then each answer, each side
// of a matching and its correct sequence on a line of its own, the correct answers marked,
// and its score. It scrolls by the keyboard when focused.
class QuestionPanel final : public QScrollArea {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QuestionPanel)

public:
    explicit QuestionPanel(QWidget* parent = nullptr);
    ~QuestionPanel() override;

    // None: the panel says what it is for.
    void setQuestion(const std::optional<Question>& question);
    const std::optional<Question>& question() const { return m_question; }

private:
    void clear();
    void addLine(const QString& text, const QString& objectName, const QString& spoken = {});
    void addList(const QString& heading, const QStringList& items, const QStringList& correct = {});

    QWidget* m_page = nullptr;
    QVBoxLayout* m_lines = nullptr;
    std::optional<Question> m_question;
};
