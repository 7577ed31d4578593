#pragma once

#include "data.h"
#include "screen.h"

#include <QList>
#include <QStringList>

class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QuestionRead;

// «Поиск по вопросам»: the questions of the tests given are read, a few at a time, with a
// progress bar and «Остановить»; every question holding each word typed shows as «тест —
// вопрос» in the order of the tests, the list growing as tests arrive. Enter on one asks for that
// test to be opened with that question focused.
class QuestionSearch final : public Screen {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QuestionSearch)

public:
    explicit QuestionSearch(QList<Test> tests, QWidget* parent = nullptr);
    ~QuestionSearch() override;

    void attach(AppLogic& shared) override;

Q_SIGNALS:
    // The test of the result chosen, to open; the search then focuses the result's question
    // when the questions screen shows its list.
    void openWanted(const Test& test);

private:
    struct Hit {
        qsizetype test;
        qsizetype question;
    };
    void setWords(const QString& text);
    void addHits(qsizetype test);
    void showAll();
    void showProgress();
    void open(int row);
    void focusOnArrival(const QString& questionText, qsizetype row);
    void focusQuestion(const QList<Question>& questions, const QString& questionText,
                       qsizetype row);

    QList<Test> m_tests;
    QStringList m_words;
    QList<Hit> m_hits;
    QuestionRead* m_read = nullptr;

    QLineEdit* m_field = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_stop = nullptr;
    QLabel* m_count = nullptr;
    QListWidget* m_results = nullptr;
};
