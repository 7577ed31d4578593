#pragma once

#include "data.h"
#include "test_filter.h"

#include <QList>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <utility>

class QLabel;
class QLineEdit;

// The field of the tests filter with its «Показано N из M», hidden until opened, and the
// tests it keeps of the list last given. Escape in the field closes it; closed, it keeps all.
class TestsFilterBar final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TestsFilterBar)

public:
    explicit TestsFilterBar(QWidget* parent = nullptr);
    ~TestsFilterBar() override;

    // Shows the field and gives it the focus, its text selected.
    void open();
    // Empties and hides the field; the list gets the focus the field had.
    void close();
    // A new list: the words typed are applied to it.
    void setTests(const QList<Test>& tests);
    // The indices of the tests kept, in the list's order.
    const QList<qsizetype>& shown() const { return m_shown; }
    const QStringList& words() const { return m_words; }

Q_SIGNALS:
    // The words changed, and with them the tests kept.
    void shownChanged();
    // The field closed while it had the focus.
    void focusLeft();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setText(const QString& text);
    void apply(bool narrowing);

    QLineEdit* m_field = nullptr;
    QLabel* m_count = nullptr;
    QList<Test> m_tests;
    QStringList m_words;
    // Built when the filter opens, or on the first filtering after the list changes.
    std::optional<TestFilterIndex> m_index;
    QList<qsizetype> m_shown;
    // The tests kept for the words typed lately, newest last: a backspace goes back to one
    // of them without searching.
    QList<std::pair<QStringList, QList<qsizetype>>> m_recent;
};
