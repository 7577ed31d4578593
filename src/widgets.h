#pragma once

#include <QFrame>
#include <QString>

class QLabel;

// A filled card with rounded corners; the list that holds it gives it its
// size. Its texts are real labels, so a screen reader can read them.
class Card : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Card)

public:
    explicit Card(QWidget* parent = nullptr);
    ~Card() override;

    // A label as the cards show their texts.
    static QLabel* text(const QString& text, QWidget* parent);
};

// The card of one grade row: the user and "Тест: " with the test name on the
// left, "Оценка: " with the grade in the middle, "Класс " with the class on the right.
Card* gradeCard(const QString& classText, const QWidget* context, const QString& grade,
                const QString& testName, const QString& user);
