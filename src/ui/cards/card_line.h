#pragma once

#include <QLabel>

// One line of text on a card: plain text on a single line, cut short with "…" where its room
// ends, the whole text in text(), its tooltip and its accessible name. A list puts its cards to
// other rows on every scroll step, so the line's size hints lay out no text: its height is the
// font's, and only a line that keeps its width measures the text, once per text.
class CardLine final : public QLabel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CardLine)

public:
    enum class Width {
        Shares, // takes the room its layout gives it
        Keeps,  // asks for the width of its whole text
    };

    CardLine(const QString& text, Width width, QWidget* parent);

    void setLine(const QString& text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int textWidth() const;

    Width m_width;
    mutable int m_textWidth = -1; // measured when first asked for
};
