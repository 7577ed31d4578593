// The add-test form, offscreen, against a scripted server: its messages, the
// digits-only score rows, the exact body of postTest.php and the list fetched
// beside it, closing without sending, and the keyboard.
#include "case_end.h"
#include "event_wait.h"
#include "form_probe.h"
#include "forms/add_test.h"
#include "forms/input_form.h"
#include "ui_probe.h"

#include <QApplication>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using formProbe::Fields;
using formProbe::pressOk;

namespace {

// Fills the form row by row on a fresh Bench for each case and checks the messages, the layout,
// the requests and the list that AppLogic broadcasts afterwards. The labels, top to bottom, are
// the shared key: fill() pairs texts with them by position, the layout case walks them, and the
// keyboard case expects Tab to follow them. A post is accompanied by one fetch of the list and,
// once it has succeeded, followed by another, so the cases count requests as well as compare them.
const QStringList labels = {
    u"Название теста"_s,
    u"id теста"_s,
    u"Автор"_s,
    u"Баллов на двойку"_s,
    u"Баллов на тройку"_s,
    u"Баллов на четверку"_s,
    u"Баллов на пятерку"_s,
    u"Класс"_s,
};

// One message for each label and in the same order, so a position in one list is the same row in
// the other.
const QStringList allMessages = {
    u"Введите название теста"_s,
    u"Введите id теста"_s,
    u"Введите автора"_s,
    u"Введите количество баллов на двойку"_s,
    u"Введите количество баллов на тройку"_s,
    u"Введите количество баллов на четверку"_s,
    u"Введите количество баллов на пятерку"_s,
    u"Введите номер класса"_s,
};

// Texts go to the rows by position from the top. There may be fewer texts than labels but not
// more, since at() requires an index within the list.
void fill(AddTest* form, const QStringList& texts) {
    for (qsizetype row = 0; row < texts.size(); ++row)
        formProbe::type(formProbe::input(form, labels.at(row)), texts.at(row));
}

} // namespace

// Each case, and each data row of a case, gets its own Bench from init(), so request counts start
// from nothing.
class AddTestTest final : public QObject {
    Q_OBJECT

    std::unique_ptr<formProbe::Bench> bench;

private Q_SLOTS:
    void init() {
        bench = std::make_unique<formProbe::Bench>();
        // Focus and the keys that depend on it need an active window, so the wait comes before any
        // form is opened.
        QVERIFY(QTest::qWaitForWindowActive(&bench->stack));
    }
    void cleanup() {
        // Every answer written out before the server goes, so that no request of a case is
        // sent again into the next one.
        VERIFY_CASE_ENDED(&bench->logic, &bench->server);
        // The client and the server must outlive the check above, so the bench goes last.
        bench.reset();
    }

    void untouchedOkShowsEveryMessageAndSendsNothing() {
        auto* form = bench->open<AddTest>();
        QVERIFY(formProbe::messages(form).isEmpty());
        pressOk(form);
        QCOMPARE(formProbe::messages(form), allMessages);
        QCOMPARE(bench->stack.top(), form);
        // Lets a request sent by mistake reach the server before paths() is read; otherwise the
        // list could be empty merely because it was read too early.
        QVERIFY(bench->quiet());
        QVERIFY(bench->paths().isEmpty());
    }

    void aMessageStaysUntilTheNextOk() {
        auto* form = bench->open<AddTest>();
        pressOk(form);
        formProbe::type(formProbe::input(form, u"Название теста"_s), u"Дроби"_s);
        formProbe::type(formProbe::input(form, u"Класс"_s), u"5А"_s);
        // The two rows just filled still show their messages: typing does not check the form
        // again, only "ОК" does.
        QCOMPARE(formProbe::messages(form), allMessages);
        pressOk(form);
        // The name is at position 0 and the class at 7, so mid(1, 6) is what remains: positions 1
        // to 6.
        QCOMPARE(formProbe::messages(form), allMessages.mid(1, 6));
        // The message is also the input's accessible description, so a screen reader can tell it
        // with the input.
        QCOMPARE(formProbe::input(form, u"Автор"_s)->accessibleDescription(), u"Введите автора"_s);
    }

    // Compact rows within the side margins, each split in two, its message under its input.
    void rowsSplitInTwoWithTheMessageUnderTheInput() {
        auto* form = bench->open<AddTest>();
        // Pressed on the empty form so that all the messages are shown and have their places when
        // the rows are measured.
        pressOk(form);
        constexpr int height = InputForm::rowHeight;
        constexpr int margin = InputForm::sideMargin;
        for (const QString& label : labels) {
            QLineEdit* input = formProbe::input(form, label);
            QWidget* row = input->parentWidget()->parentWidget();
            QCOMPARE(row->height(), height);
            // The row spans the whole viewport of the scroll area; the side margins lie inside the
            // row.
            QCOMPARE(row->width(), form->findChild<QScrollArea*>()->viewport()->width());
            const auto* text = row->findChild<QLabel*>(u"fieldLabel"_s);
            const auto* message = row->findChild<QLabel*>(u"fieldMessage"_s);
            QCOMPARE(text->text(), label);
            // With a row 400 wide and a margin of 16, half is 184, so the input should start at
            // 200 and end at 383. A pixel either way is allowed for an odd width.
            const int half = (row->width() - 2 * margin) / 2;
            QCOMPARE(text->geometry(), QRect(margin, 0, half, height));
            const QRect field(input->mapTo(row, QPoint(0, 0)), input->size());
            QVERIFY(qAbs(field.left() - (margin + half)) <= 1);
            QVERIFY(qAbs(field.right() - (row->width() - margin - 1)) <= 1);
            // QRect::bottom() is the last pixel inside the input: an input 30 high at y 4 has its
            // bottom at 33, and the message may start at 34.
            QVERIFY(message->mapTo(row, QPoint(0, 0)).y() > field.bottom());
            // This point is one past the message's last pixel, so it may equal the row's height
            // but not exceed it.
            QVERIFY(message->mapTo(row, QPoint(0, message->height())).y() <= height);
        }
    }

    // The typed texts follow the labels, with the scores from two up to five; the sent fields
    // follow the order of the body.
    void sendsTheTestFetchesTheListAndCloses_data() {
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<Fields>("sent");
        QTest::addColumn<bool>("warned");
        // The "Ё" of the class stays a capital while the name, the id and the author are
        // lower-cased, Cyrillic included.
        QTest::newRow("capitals lower-cased but the class number's")
            << QStringList{u"Дроби ЁЖИК Test"_s,
                           u"DROBI_5"_s,
                           u"Иванова Ё. П."_s,
                           u"10"_s,
                           u"20"_s,
                           u"30"_s,
                           u"40"_s,
                           u"5Ё"_s}
            << Fields{{"testName", u"дроби ёжик test"_s},
                      {"tableName", u"drobi_5"_s},
                      {"author", u"иванова ё. п."_s},
                      {"score2", u"10"_s},
                      {"score3", u"20"_s},
                      {"score4", u"30"_s},
                      {"score5", u"40"_s},
                      {"class", u"5Ё"_s}}
            << false;
        // The scores fall from 50 to 5 where they should rise from two to five, which brings the
        // single warning. Nothing is trimmed: the class keeps its blanks, and the name is sent as
        // two blanks.
        QTest::newRow("blanks alone, form characters, scores out of order")
            << QStringList{u"  "_s, u"a=b&c"_s, u"Пётр & Co"_s, u"50"_s,
                           u"40"_s, u"30"_s,    u"5"_s,         u" 7Б "_s}
            << Fields{{"testName", u"  "_s}, {"tableName", u"a=b&c"_s}, {"author", u"пётр & co"_s},
                      {"score2", u"50"_s},   {"score3", u"40"_s},       {"score4", u"30"_s},
                      {"score5", u"5"_s},    {"class", u" 7Б "_s}}
            << true;
    }
    void sendsTheTestFetchesTheListAndCloses() {
        QFETCH(QStringList, typed);
        QFETCH(Fields, sent);
        QFETCH(bool, warned);
        auto* form = bench->open<AddTest>();
        fill(form, typed);
        // Turns null when the form is deleted, which shows later that closing frees the form and
        // does not just take it off the stack.
        const QPointer<AddTest> alive(form);
        // Made before "ОК" so that no broadcast of the list is missed.
        QSignalSpy listed(&bench->logic, &AppLogic::testListStream);
        pressOk(form);
        if (warned) {
            // Scores out of order are said once; the second "ОК" sends them as typed.
            QCOMPARE(formProbe::messages(form).size(), 1);
            QVERIFY(bench->quiet());
            QVERIFY(bench->paths().isEmpty());
            pressOk(form);
        }
        // The form leaves the stack only after the post has been answered, hence the polling.
        QTRY_COMPARE_WITH_TIMEOUT(bench->stack.top(), bench->bottom, eventWaitMs);

        // The list beside the post, and once more after the post has answered.
        QTRY_COMPARE_WITH_TIMEOUT(bench->paths().size(), 3, eventWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!alive, eventWaitMs);
        // Picked out by path, because the post and the first fetch run side by side and their
        // order of arrival is not part of the check.
        const auto posts = bench->server.requestsTo("/postTest.php");
        QCOMPARE(posts.size(), 1);
        QCOMPARE(posts.first().method, "POST");
        QCOMPARE(posts.first().body, formProbe::formBody(sent));
        const auto fetches = bench->server.requestsTo("/get_top_data.php");
        QCOMPARE(fetches.size(), 2);
        QCOMPARE(fetches.first().method, "GET");
        QVERIFY(listed.wait(eventWaitMs)); // the list the tests screen redraws from
    }

    // A server that answers one request at a time answers the list asked for beside
    // the post first, without the new test: the list after the post shows it.
    void theNewTestShowsOnceThePostHasAnswered_data() {
        // An empty postAnswer stands for a post that gets no answer. The list is then fetched only
        // once, beside the post, and the new test is not in it.
        QTest::addColumn<QByteArray>("postAnswer");
        QTest::addColumn<int>("fetches");
        QTest::addColumn<QStringList>("lastListed");
        QTest::newRow("stored") << ScriptedServer::response(200, "text/plain", "ok") << 2
                                << QStringList{u"дроби"_s};
        QTest::newRow("no answer") << QByteArray() << 1 << QStringList{};
    }
    void theNewTestShowsOnceThePostHasAnswered() {
        QFETCH(QByteArray, postAnswer);
        QFETCH(int, fetches);
        QFETCH(QStringList, lastListed);
        bench->server.reset();
        bench->server.answer("/getGrades.php", ScriptedServer::json("[]"));
        bench->server.answer("/postTest.php", postAnswer, 300);
        // Two answers are scripted for one path: the fetch beside the post gets the empty list,
        // and the fetch after it gets the list with the new test. When the post fails the second
        // answer is not used, so the last list stays empty.
        bench->server.answer("/get_top_data.php", ScriptedServer::json("[]"));
        bench->server.answer(
            "/get_top_data.php",
            ScriptedServer::json(
                u"[{\"testName\":\"дроби\",\"tableName\":\"t\",\"score_for_5\":"
                "\"9\",\"score_for_4\":\"7\",\"score_for_3\":\"5\",\"score_for_2\":"
                "\"3\",\"class\":\"5А\",\"author\":\"а\"}]"_s.toUtf8()));
        QSignalSpy listed(&bench->logic, &AppLogic::testListStream);
        // An expected message that never comes fails the case, so this also checks that the failed
        // post is logged.
        if (postAnswer.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^postTest\\.php failed: "_s));
        auto* form = bench->open<AddTest>();
        fill(form, {u"Дроби"_s, u"t"_s, u"а"_s, u"3"_s, u"5"_s, u"7"_s, u"9"_s, u"5А"_s});
        pressOk(form);

        QTRY_COMPARE_WITH_TIMEOUT(listed.size(), fetches, eventWaitMs);
        QVERIFY(bench->quiet());
        // Everything the change started has ended: a further broadcast would have come.
        QCOMPARE(leftUnderWay(&bench->logic, &bench->server), QString());
        // The wait above stops as soon as the count is reached; counting again after all work has
        // ended catches one broadcast too many.
        QCOMPARE(listed.size(), fetches);
        QCOMPARE(bench->server.requestsTo("/get_top_data.php").size(), fetches);
        QCOMPARE(bench->server.requestsTo("/postTest.php").size(), 1);
        QStringList names;
        // The signal's first argument is the list of tests. last() needs at least one emission,
        // which the count above has made certain.
        for (const Test& test : listed.last().at(0).value<QList<Test>>())
            names.append(test.testName);
        QCOMPARE(names, lastListed);
    }

    // Each row types "before", puts the cursor at the given place, then types or pastes "text"
    // there; "after" is the whole content expected.
    void scoreRowsTakeOnlyDigits_data() {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<bool>("pasted");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("digitsOnly");
        QTest::newRow("letters typed between digits")
            << u"Баллов на двойку"_s << QString() << 0 << false << u"1a2б3"_s << u"123"_s << true;
        QTest::newRow("letters alone typed") << u"Баллов на четверку"_s << QString() << 0 << false
                                             << u"абв xyz"_s << QString() << true;
        QTest::newRow("mixed text pasted") << u"Баллов на пятерку"_s << QString() << 0 << true
                                           << u"4x5 6-7"_s << u"4567"_s << true;
        // With "19" and the cursor at 1, pasting "a8b" puts only the 8 in between, giving "189".
        QTest::newRow("mixed text pasted between digits, the cursor after it")
            << u"Баллов на тройку"_s << u"19"_s << 1 << true << u"a8b"_s << u"189"_s << true;
        // The full-width and the Arabic-Indic digit are dropped although Unicode counts them as
        // digits; only 0 to 9 are taken.
        QTest::newRow("digits of other scripts pasted")
            << u"Баллов на пятерку"_s << QString() << 0 << true << u"１2٢3"_s << u"23"_s << true;
        QTest::newRow("the class row takes letters")
            << u"Класс"_s << QString() << 0 << false << u"7Б"_s << u"7Б"_s << false;
    }
    void scoreRowsTakeOnlyDigits() {
        QFETCH(QString, row);
        QFETCH(QString, before);
        QFETCH(int, cursor);
        QFETCH(bool, pasted);
        QFETCH(QString, text);
        QFETCH(QString, after);
        QFETCH(bool, digitsOnly);
        QLineEdit* input = formProbe::input(bench->open<AddTest>(), row);
        formProbe::type(input, before);
        input->setCursorPosition(cursor);
        if (pasted)
            formProbe::paste(input, text);
        else
            formProbe::type(input, text);
        QCOMPARE(input->text(), after);
        // The cursor moves on by the characters kept, not by those offered: in the "189" row it
        // goes from 1 to 1 + (3 - 2) = 2.
        QCOMPARE(input->cursorPosition(), cursor + int(after.size() - before.size()));
        QCOMPARE(bool(input->inputMethodHints() & Qt::ImhDigitsOnly), digitsOnly);
    }

    void closingSendsNothing_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("back arrow") << false;
        QTest::newRow("Escape") << true;
    }
    void closingSendsNothing() {
        QFETCH(bool, escape);
        auto* form = bench->open<AddTest>();
        // All eight rows are filled with rising scores, so "ОК" would have sent this test: only
        // the way of closing keeps it back.
        fill(form, {u"Дроби"_s, u"drobi"_s, u"Иванова"_s, u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5А"_s});
        // Escape is sent to an input, so it has to close the form from inside a field as well.
        if (escape)
            QTest::keyClick(formProbe::input(form, u"Класс"_s), Qt::Key_Escape);
        else
            QTest::mouseClick(probe::button(form, u"Назад"_s), Qt::LeftButton);
        QCOMPARE(bench->stack.top(), bench->bottom);
        QVERIFY(bench->quiet());
        QVERIFY(bench->paths().isEmpty());

        // A form opened after the closed one starts blank: neither the texts nor the messages
        // carry over.
        auto* again = bench->open<AddTest>();
        for (const QString& label : labels)
            QVERIFY(formProbe::input(again, label)->text().isEmpty());
        QVERIFY(formProbe::messages(again).isEmpty());
    }

    void keyboardRunsTheFormTopToBottom() {
        auto* form = bench->open<AddTest>();
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(),
                                  formProbe::input(form, labels.first()), eventWaitMs);
        QStringList order{QApplication::focusWidget()->accessibleName()};
        // Eight Tabs from the first input pass the seven others and end on "ОК", nine names with
        // the one the list starts with.
        for (qsizetype step = 0; step < labels.size(); ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            order.append(QApplication::focusWidget()->accessibleName());
        }
        QCOMPARE(order, labels + QStringList{u"ОК"_s});
        formProbe::input(form, labels.first())->setFocus();
        // Going back from the first input leads to the back arrow, so it can be reached by
        // keyboard without standing between the inputs and "ОК".
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget()->accessibleName(), u"Назад"_s);

        // Ctrl with Return acts as "ОК" from an input in the middle of the form, and the untouched
        // form answers with all its messages.
        QTest::keyClick(formProbe::input(form, u"Автор"_s), Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(formProbe::messages(form), allMessages);
    }
};

QTEST_MAIN(AddTestTest)
#include "test_add_test.moc"
