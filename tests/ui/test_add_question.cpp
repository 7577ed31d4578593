// The add-question form, offscreen, against a scripted server: the rows and
// messages of each type, inputs kept while hidden, the exact body of
// postQuestion.php, the drop-down, closing without sending, and the keyboard.
#include "case_end.h"
#include "event_wait.h"
#include "form_probe.h"
#include "forms/add_question.h"
#include "forms/input_form.h"
#include "helper.h"
#include "ui_probe.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using formProbe::Fields;
using formProbe::pressOk;

namespace {

// Works the form through its widgets on a fresh Bench for each case: steps pick a type or type
// into rows, "ОК" is pressed, and the case reads back the messages, the screen on top of the stack
// and the requests the server got. Cases that expect no request call quiet() before paths():
// quiet() runs a grades request to its end, and paths() leaves that one out. The type labels stand
// in the order of the drop-down's items, and the cases refer to them by index.
const QStringList typeLabels = {u"Произвольный ответ"_s, u"Выбор ответа"_s, u"Сопоставление"_s};
// Both the label of the drop-down's row and the key by which fill() tells picking a type from
// typing a text.
const QString typeRow = u"Тип вопроса"_s;

using Steps = QList<std::pair<QString, QString>>;

// Found by widget class alone, so this relies on the drop-down being the form's only QComboBox.
QComboBox* dropDown(const AddQuestion* form) {
    return form->findChild<QComboBox*>();
}

// The label must match an item exactly: findText() gives -1 for an unknown one, and that index
// would clear the selection.
void choose(AddQuestion* form, const QString& label) {
    dropDown(form)->setCurrentIndex(dropDown(form)->findText(label));
}

// Each step types a text into the row of that label, or picks a type.
void fill(AddQuestion* form, const Steps& steps) {
    // The order of the steps counts: a text typed under one type and hidden by a later pick is a
    // situation of its own. Each label must equal an input's accessible name, or input() returns
    // null.
    for (const auto& [row, text] : steps) {
        if (row == typeRow)
            choose(form, text);
        else
            formProbe::type(formProbe::input(form, row), text);
    }
}

} // namespace

// Qt Test runs the private slots as cases, with init() and cleanup() around each data row; a slot
// ending in _data only supplies the rows for the case of the same name.
class AddQuestionTest final : public QObject {
    Q_OBJECT

    std::unique_ptr<formProbe::Bench> bench;

private Q_SLOTS:
    void init() {
        bench = std::make_unique<formProbe::Bench>();
        // The question is added to this test: its tableName is the one expected at the end of each
        // sent body.
        bench->logic.setCurrentTestData(Test{.testName = u"дроби"_s, .tableName = u"drobi_5"_s});
        // Without an active window QApplication::focusWidget() is null, and the keyboard case
        // reads it.
        QVERIFY(QTest::qWaitForWindowActive(&bench->stack));
    }
    void cleanup() {
        // Every answer written out before the server goes, so that no request of a case is
        // sent again into the next one.
        VERIFY_CASE_ENDED(&bench->logic, &bench->server);
        // Only after the check above, which still uses the client and the server. The Bench
        // destructor waits for the client's work, then the stack goes before the logic and the
        // logic before the server.
        bench.reset();
    }

    // In each row the messages follow the shown rows from top to bottom, less the type row: the
    // drop-down has a value from the start, so it has nothing to ask for.
    void theTypeDecidesTheRowsAndTheMessages_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("free answer, as a new form opens")
            << typeLabels[0] << u"wr"_s
            << QStringList{u"Вопрос"_s, typeRow, u"Верный ответ"_s, u"Баллы"_s}
            << QStringList{u"Введите вопрос"_s, u"Введите верный ответ"_s, u"Введите балл"_s};
        QTest::newRow("choice of answers")
            << typeLabels[1] << u"ch"_s
            << QStringList{u"Вопрос"_s, typeRow, u"Варианты ответа"_s, u"Верный ответ"_s,
                           u"Баллы"_s}
            << QStringList{u"Введите вопрос"_s, u"Введите варианты ответа"_s,
                           u"Введите верный ответ"_s, u"Введите балл"_s};
        QTest::newRow("matching") << typeLabels[2] << u"co"_s
                                  << QStringList{u"Вопрос"_s,       typeRow,
                                                 u"Сопоставимое"_s, u"Сопоставляемое"_s,
                                                 u"Верный ответ"_s, u"Баллы"_s}
                                  << QStringList{u"Введите вопрос"_s, u"Введите сопоставимое"_s,
                                                 u"Введите сопоставляемое"_s,
                                                 u"Введите верный ответ"_s, u"Введите балл"_s};
    }
    void theTypeDecidesTheRowsAndTheMessages() {
        QFETCH(QString, label);
        QFETCH(QString, code);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, messages);
        auto* form = bench->open<AddQuestion>();
        QCOMPARE(form->typeCode(), u"wr"_s);
        QCOMPARE(form->typeLabel(), typeLabels[0]);
        // The free-answer row leaves the drop-down alone, so it checks the form as it opens and
        // not as it looks after a pick.
        if (label != form->typeLabel())
            choose(form, label);
        QCOMPARE(form->typeCode(), code);
        QCOMPARE(form->typeLabel(), label);
        QCOMPARE(formProbe::rows(form), rows);
        // findChildren() returns hidden inputs too, so this covers the rows of the other types as
        // well.
        for (const QLineEdit* input : form->findChildren<QLineEdit*>())
            QVERIFY(input->text().isEmpty());

        // Only visible labels are collected, so an empty list means that no message shows before
        // the first "ОК".
        QVERIFY(formProbe::messages(form).isEmpty());
        pressOk(form);
        QCOMPARE(formProbe::messages(form), messages);
        QCOMPARE(bench->stack.top(), form);
        QVERIFY(bench->quiet());
        QVERIFY(bench->paths().isEmpty());
    }

    void rowsSplitInTwoWithinSideMargins() {
        auto* form = bench->open<AddQuestion>();
        for (const QString& label : {u"Вопрос"_s, u"Верный ответ"_s, u"Баллы"_s}) {
            QLineEdit* input = formProbe::input(form, label);
            // The input sits two levels below its row, so the row is its grandparent.
            QWidget* row = input->parentWidget()->parentWidget();
            constexpr int height = InputForm::rowHeight;
            constexpr int margin = InputForm::sideMargin;
            QCOMPARE(row->height(), height);
            // For example, a row 400 wide with a margin of 16 gives (400 - 32) / 2 = 184: the
            // label covers 16 to 199 and the input 200 to 383.
            const int half = (row->width() - 2 * margin) / 2;
            QCOMPARE(row->findChild<QLabel*>(u"fieldLabel"_s)->geometry(),
                     QRect(margin, 0, half, height));
            const QRect field(input->mapTo(row, QPoint(0, 0)), input->size());
            // One pixel of slack, because the halving drops a pixel when the width between the
            // margins is odd.
            QVERIFY(qAbs(field.left() - (margin + half)) <= 1);
            // QRect::right() is the last pixel inside the rectangle, hence the extra 1 taken off.
            QVERIFY(qAbs(field.right() - (row->width() - margin - 1)) <= 1);
        }
    }

    // The same input pointer is used before and after the switches, so the form has to hide the
    // row and not build it anew.
    void aHiddenInputKeepsItsText() {
        auto* form = bench->open<AddQuestion>();
        choose(form, typeLabels[1]);
        QLineEdit* answers = formProbe::input(form, u"Варианты ответа"_s);
        formProbe::type(answers, u"Да, Нет"_s);
        choose(form, typeLabels[0]);
        QVERIFY(!answers->isVisibleTo(form));
        choose(form, typeLabels[1]);
        QVERIFY(answers->isVisibleTo(form));
        QCOMPARE(answers->text(), u"Да, Нет"_s);
    }

    // All eight fields are expected for each type, in this order, since formBody() joins them as
    // listed. The question goes as typed; the answers and the matching lists go in lower case.
    void sendsTheQuestionAndClosesOnceTaken_data() {
        QTest::addColumn<Steps>("steps");
        QTest::addColumn<Fields>("sent");
        QTest::addColumn<bool>("warned");
        // The choices stay in their hidden input and are sent even though the type is now "wr".
        QTest::newRow("free answer with the choices typed under another type")
            << Steps{{typeRow, typeLabels[1]},
                     {u"Варианты ответа"_s, u"Да, Нет, НЕ ЗНАЮ"_s},
                     {typeRow, typeLabels[0]},
                     {u"Вопрос"_s, u"Сколько будет 2+2? Ответьте Числом"_s},
                     {u"Верный ответ"_s, u"Четыре"_s},
                     {u"Баллы"_s, u"5"_s}}
            << Fields{{"question", u"Сколько будет 2+2? Ответьте Числом"_s},
                      {"type", u"wr"_s},
                      {"answers", u"да, нет, не знаю"_s},
                      {"correctAnswer", u"четыре"_s},
                      {"comparable", QString()},
                      {"comparableTo", QString()},
                      {"score", u"5"_s},
                      {"tableName", u"drobi_5"_s}}
            << false;
        // A row that was never shown sends its field empty; the field is not left out.
        QTest::newRow("matching, the choices row never shown")
            << Steps{{typeRow, typeLabels[2]},
                     {u"Вопрос"_s, u"Сопоставьте ЁЛКУ и Dog"_s},
                     {u"Сопоставимое"_s, u"Ёлка, Dog"_s},
                     {u"Сопоставляемое"_s, u"ДЕРЕВО, Собака"_s},
                     {u"Верный ответ"_s, u"Ёлка-Дерево, DOG-собака"_s},
                     {u"Баллы"_s, u"10"_s}}
            << Fields{{"question", u"Сопоставьте ЁЛКУ и Dog"_s},
                      {"type", u"co"_s},
                      {"answers", QString()},
                      {"correctAnswer", u"ёлка-дерево, dog-собака"_s},
                      {"comparable", u"ёлка, dog"_s},
                      {"comparableTo", u"дерево, собака"_s},
                      {"score", u"10"_s},
                      {"tableName", u"drobi_5"_s}}
            << false;
        // Blanks count as filled in, so the only message is the warning. The characters that
        // separate form fields must be escaped: "a&b, c=d" travels as "a%26b%2C+c%3Dd", and the
        // two blanks of the question as "++".
        QTest::newRow("blanks alone and form characters")
            << Steps{{typeRow, typeLabels[1]},
                     {u"Вопрос"_s, u"  "_s},
                     {u"Варианты ответа"_s, u"A&B, c=D"_s},
                     {u"Верный ответ"_s, u" "_s},
                     {u"Баллы"_s, u"0"_s}}
            << Fields{{"question", u"  "_s},      {"type", u"ch"_s},
                      {"answers", u"a&b, c=d"_s}, {"correctAnswer", u" "_s},
                      {"comparable", QString()},  {"comparableTo", QString()},
                      {"score", u"0"_s},          {"tableName", u"drobi_5"_s}}
            << true; // the correct answer is none of the options
    }
    void sendsTheQuestionAndClosesOnceTaken() {
        QFETCH(Steps, steps);
        QFETCH(Fields, sent);
        QFETCH(bool, warned);
        auto* form = bench->open<AddQuestion>();
        fill(form, steps);
        // Set up before "ОК", because a spy records only what is emitted after it is made.
        QSignalSpy listed(&bench->logic, &AppLogic::questionListStream);
        pressOk(form);
        // The warning shows at once, without a server answer. The first "ОК" then sends nothing,
        // and the second one sends the same texts.
        QCOMPARE(formProbe::messages(form).size(), warned ? 1 : 0);
        if (warned) {
            QVERIFY(bench->quiet());
            QVERIFY(bench->paths().isEmpty());
            pressOk(form); // sent as typed
        }
        // Polled, because the form closes only once the server's answer to the post has come back.
        QTRY_COMPARE_WITH_TIMEOUT(bench->stack.top(), bench->bottom, eventWaitMs);

        QTRY_COMPARE_WITH_TIMEOUT(bench->server.requestsTo("/postQuestion.php").size(), 1,
                                  eventWaitMs);
        QCOMPARE(bench->server.requestsTo("/postQuestion.php").first().body,
                 formProbe::formBody(sent));
        // AppLogic fetches the questions of the current test once the server has answered.
        QTRY_COMPARE_WITH_TIMEOUT(bench->paths(),
                                  (QList<QByteArray>{"/postQuestion.php", "/getFullTestData.php"}),
                                  eventWaitMs);
        QVERIFY(listed.wait(eventWaitMs));
    }

    // Typing "1a2б" leaves "12"; pasting "x3 4" at the cursor adds "34". Typed and pasted text are
    // thus both filtered, and the digits around a dropped character are kept.
    void scoreTakesOnlyDigits() {
        QLineEdit* score = formProbe::input(bench->open<AddQuestion>(), u"Баллы"_s);
        formProbe::type(score, u"1a2б"_s);
        formProbe::paste(score, u"x3 4"_s);
        QCOMPARE(score->text(), u"1234"_s);
        QVERIFY(score->inputMethodHints() & Qt::ImhDigitsOnly);
    }

    void theDropDownListsTheTypesAtTheWindowsWidth() {
        auto* form = bench->open<AddQuestion>();
        QComboBox* types = dropDown(form);
        QCOMPARE(types->accessibleName(), typeRow);
        QStringList items;
        for (int i = 0; i < types->count(); ++i)
            items.append(types->itemText(i));
        QCOMPARE(items, typeLabels);

        // The items' width is taken from the window as it is when the list opens.
        bench->stack.resize(320, 600);
        types->showPopup();
        QAbstractItemView* list = types->view();
        QTRY_VERIFY_WITH_TIMEOUT(list->isVisible(), eventWaitMs);
        QCOMPARE(list->minimumWidth(), getWidth(form, 0.47));
        QVERIFY(list->width() >= getWidth(form, 0.47));
        // visualRect() is in the viewport's coordinates, so the click goes to the viewport and not
        // to the list itself. Row 2 is matching, hence "co" below.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(2, 0)).center());
        QTRY_VERIFY_WITH_TIMEOUT(!list->isVisible(), eventWaitMs);
        QCOMPARE(form->typeCode(), u"co"_s);
        QVERIFY(formProbe::rows(form).contains(u"Сопоставимое"_s));
    }

    void theBackArrowSendsNothing() {
        auto* form = bench->open<AddQuestion>();
        // Every row of the type is filled, so "ОК" would have sent this question: the empty
        // paths() below is due to the back arrow and not to a missing text.
        fill(form,
             {{u"Вопрос"_s, u"Вопрос"_s}, {u"Верный ответ"_s, u"да"_s}, {u"Баллы"_s, u"1"_s}});
        QTest::mouseClick(probe::button(form, u"Назад"_s), Qt::LeftButton);
        QCOMPARE(bench->stack.top(), bench->bottom);
        QVERIFY(bench->quiet());
        QVERIFY(bench->paths().isEmpty());
    }

    void keyboardRunsTheFormTopToBottom() {
        auto* form = bench->open<AddQuestion>();
        // Polled, because the focus may reach the first input only after events have been
        // processed.
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), formProbe::input(form, u"Вопрос"_s),
                                  eventWaitMs);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), dropDown(form));
        // Two presses take the drop-down from item 0 past item 1 to item 2, whose code is "co".
        QTest::keyClick(dropDown(form), Qt::Key_Down);
        QTest::keyClick(dropDown(form), Qt::Key_Down);
        QCOMPARE(form->typeCode(), u"co"_s);

        // The list starts at the drop-down, which has the focus; five Tabs then visit the four
        // other inputs of matching and "ОК". The hidden choices row must be skipped.
        QStringList order{typeRow};
        for (int step = 0; step < 5; ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            order.append(QApplication::focusWidget()->accessibleName());
        }
        QCOMPARE(order, (QStringList{typeRow, u"Сопоставимое"_s, u"Сопоставляемое"_s,
                                     u"Верный ответ"_s, u"Баллы"_s, u"ОК"_s}));

        // Key_Enter is the keypad's key, distinct from Key_Return. With Ctrl it acts as "ОК" from
        // inside an input, and the five untouched inputs of matching give five messages.
        QTest::keyClick(formProbe::input(form, u"Баллы"_s), Qt::Key_Enter,
                        Qt::ControlModifier | Qt::KeypadModifier);
        QCOMPARE(formProbe::messages(form).size(), 5);
    }
};

// Supplies main() with the application object that the widgets need. The moc file is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(AddQuestionTest)
#include "test_add_question.moc"
