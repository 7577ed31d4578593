#pragma once

#include "cards/widgets.h"
#include "data.h"
#include "recovery.h"
#include "screen.h"
#include "sitting_json.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <functional>
#include <qcoro/qcorotask.h>

class ConnectionLine;
class ListBody;
class ListFetch;
class SequenceJob;
class TestsFilterBar;
class UndoBar;

// The list of tests stored on the server: a tap opens a test's questions, the
// bin deletes a test, the plus button opens the add-test form. A card's menu
// also duplicates its test; a deletion can be undone from the bar it leaves.
class TestsPage final : public Screen {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TestsPage)

public:
    explicit TestsPage(QWidget* parent = nullptr);
    ~TestsPage() override;

    // The narrowest a test card reads well at: a desktop's width sets two or more side by side
    // (from about 1000 px), a phone's one.
    static constexpr int readableCardWidth = 460;

    // Listens to the test list and fetches it for this opening; again with F5, and by itself
    // after a failed fetch until the server answers (the connection line says why).
    void attach(AppLogic& shared) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showTests(const QList<Test>& tests);
    // The cards of the tests the filter keeps.
    void drawTests();
    // A card's actions hold their own copy of its test.
    std::function<void()> removeAction(const Test& test);
    std::function<void()> openAction(const Test& test);
    // Makes the test current, fetches its questions and shows them until that screen closes.
    QCoro::Task<> openTest(Test test);
    // The entries of a card's menu, for its own copy of its test.
    CardActions menuActions(const Test& test);
    // Deletes the test keeping what it held, and offers to bring it back.
    void deleteTest(const Test& test);
    void undoDeletion(const DeletedTest& deleted);
    void editTest(const Test& test);
    void duplicate(const Test& test);
    void openSearch();
    // Whether the server offers sittings (asked once), and then its open ones, for the menus.
    QCoro::Task<> readSittings();
    void conduct(const Test& test);
    void showSitting(const Test& test, const SittingRecord& sitting);

    ListBody* m_body = nullptr;
    ConnectionLine* m_connection = nullptr;
    ListFetch* m_fetch = nullptr;
    TestsFilterBar* m_filter = nullptr;
    UndoBar* m_undoBar = nullptr;
    // Where the focus goes when the next list shows: the card of this test, else this row.
    QString m_focusTable;
    qsizetype m_focusRow = -1;
    // The list last announced: AppLogic refills its own before announcing the next one.
    QList<Test> m_tests;
    bool m_closed = false;
    QSet<QString> m_opening; // the tests whose open waits for their questions
    // The server's open sittings, by their test's tableName; empty without the offer.
    QMultiHash<QString, SittingRecord> m_sittings;
    bool m_readingSittings = false;
    bool m_testsShown = false; // a list has arrived since the screen opened
    // The tables whose deletion has been sent, with the job that sends it.
    QHash<QString, QPointer<SequenceJob>> m_deleting;
};
