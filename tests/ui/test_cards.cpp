// The test and question cards on their own: their texts, their layout by the
// window's size, and the actions that a tap, a key or the waste bin runs.
#include "cards/widgets.h"
#include "helper.h"
#include "ui_probe.h"

#include <QHBoxLayout>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The card cases build one card with testCard or questionCard inside a fresh 400 by 700 window,
// and place() then gives it a row's geometry and shows it, so that the checks read laid-out labels
// and real positions. The callbacks handed to the cards only raise the counters opens and removes,
// which init() zeroes, and an action is judged by those two numbers. Labels are found by their
// exact text, so a changed wording breaks the lookups as well as the comparisons. A slot ending in
// _data supplies the rows that the slot of the same name fetches.
enum class Gesture { Tap, TapEndingOffTheCard, Enter, Return, Delete, Bin };

// Searches children at any depth and compares the whole text, so a prefix is not enough. The first
// match wins, and no match gives null; callers use the result directly, so ask only for a text the
// card must show.
QLabel* labelReading(const QWidget* card, const QString& text) {
    for (QLabel* label : card->findChildren<QLabel*>()) {
        if (label->text() == text)
            return label;
    }
    return nullptr;
}

// geometry() is relative to the direct parent, so labels nested at different depths could not be
// compared by it. Mapping the corner to the card gives them one coordinate system; widget has to
// be a descendant of card.
QRect inCard(const QWidget* widget, const QWidget* card) {
    return QRect(widget->mapTo(card, QPoint(0, 0)), widget->size());
}

} // namespace

// The window is the parent of each card, so resetting it in cleanup() deletes the card too, and no
// case deletes a card itself.
class CardsTest final : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> window;
    // Raised by the second callback of aTestCard(); question cards are given no such callback.
    int opens = 0;
    int removes = 0;

    // Shows the card in the window as a list row would: the full width less 8 on each side.
    void place(QWidget* card) {
        // Changing the parent hides a widget and makes its coordinates relative to the new parent,
        // so this comes before both setGeometry() and show().
        card->setParent(window.get());
        // A window 400 wide gives a card 384 wide. The height stays as the card set it, which the
        // cases then compare with getHeight().
        card->setGeometry(8, 8, window->width() - 16, card->height());
        window->show();
        card->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    // Class and author are fixed because the expected texts repeat them. The remove callback goes
    // before the open one; both have the same form, so swapping them would compile and exchange
    // the counters.
    QWidget* aTestCard(const QString& name) {
        Test test;
        test.testName = name;
        test.classNumber = u"5А"_s;
        test.author = u"иванова мария"_s;
        return testCard(
            test, window.get(), [this] { ++removes; }, [this] { ++opens; });
    }

private Q_SLOTS:
    void init() {
        window = std::make_unique<QWidget>();
        window->resize(400, 700);
        opens = removes = 0;
    }
    void cleanup() { window.reset(); }

    void listTextJoinsInBrackets_data() {
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("text");
        QTest::newRow("no items") << QStringList{} << u"[]"_s;
        // No items and one empty item read the same, so the text alone cannot tell them apart.
        QTest::newRow("one empty item") << QStringList{u""_s} << u"[]"_s;
        QTest::newRow("two") << QStringList{u"Рим"_s, u"Милан"_s} << u"[Рим, Милан]"_s;
        // This is one item with a comma inside: it is neither split nor given a space.
        QTest::newRow("comma without space") << QStringList{u"Рим,Милан"_s} << u"[Рим,Милан]"_s;
    }
    void listTextJoinsInBrackets() {
        QFETCH(QStringList, items);
        QFETCH(QString, text);
        QCOMPARE(listText(items), text);
    }

    void testCardTexts_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("named") << u"столицы европы"_s
                               << QStringList{u"Тест: столицы европы"_s, u"Автор: иванова мария"_s,
                                              u"Класс 5А"_s};
        // An empty name keeps its line, prefix and trailing space included.
        QTest::newRow("empty name")
            << u""_s << QStringList{u"Тест: "_s, u"Автор: иванова мария"_s, u"Класс 5А"_s};
    }
    void testCardTexts() {
        QFETCH(QString, name);
        QFETCH(QStringList, texts);
        QWidget* card = aTestCard(name);
        place(card);
        // The whole list is compared, so an extra text or another order fails too.
        QCOMPARE(probe::texts(card), texts);
        QCOMPARE(card->height(), getHeight(window.get()));

        QToolButton* bin = probe::button(card, u"Удалить"_s);
        QVERIFY(bin);
        // The bin is a control of its own, so its description has to name the test it would
        // remove.
        QVERIFY(bin->accessibleDescription().contains(u"Тест: "_s + name));
        // The bin stands at the row's trailing end, beside the body that holds the texts.
        QVERIFY(inCard(bin, card).left() > inCard(labelReading(card, u"Класс 5А"_s), card).right());
    }

    void testCardActions_data() {
        QTest::addColumn<Gesture>("gesture");
        QTest::addColumn<int>("opened");
        QTest::addColumn<int>("removed");
        QTest::newRow("tap") << Gesture::Tap << 1 << 0;
        QTest::newRow("tap ending off the card") << Gesture::TapEndingOffTheCard << 0 << 0;
        QTest::newRow("Enter") << Gesture::Enter << 1 << 0;
        QTest::newRow("Return") << Gesture::Return << 1 << 0;
        QTest::newRow("Delete") << Gesture::Delete << 0 << 1;
        QTest::newRow("bin") << Gesture::Bin << 0 << 1;
    }
    void testCardActions() {
        QFETCH(Gesture, gesture);
        QFETCH(int, opened);
        QFETCH(int, removed);
        QWidget* card = aTestCard(u"дроби"_s);
        place(card);
        // Events go to the direct parent of the labels, which need not be the outer widget that
        // testCard() returns.
        auto* body = labelReading(card, u"Тест: дроби"_s)->parentWidget();
        // The label's geometry is relative to body, so this point needs no mapping for body's
        // mouse events.
        const QPoint onText = labelReading(card, u"Автор: иванова мария"_s)->geometry().center();
        switch (gesture) {
        case Gesture::Tap:
            QTest::mouseClick(body, Qt::LeftButton, {}, onText);
            break;
        case Gesture::TapEndingOffTheCard:
            QTest::mousePress(body, Qt::LeftButton, {}, onText);
            // The release lies 40 pixels past the right edge but is still delivered to body, which
            // has to notice that the tap left it.
            QTest::mouseRelease(body, Qt::LeftButton, {}, QPoint(body->width() + 40, onText.y()));
            break;
        case Gesture::Enter:
        case Gesture::Return:
        case Gesture::Delete:
            body->setFocus();
            // A widget in an inactive window has no focus, so that trouble shows here and not as a
            // wrong count below.
            QVERIFY(body->hasFocus());
            // Key_Return is the main key and Key_Enter the one on the keypad; a handler that knows
            // only one fails a row.
            QTest::keyClick(body, gesture == Gesture::Enter    ? Qt::Key_Enter
                                  : gesture == Gesture::Return ? Qt::Key_Return
                                                               : Qt::Key_Delete);
            break;
        case Gesture::Bin:
            QTest::mouseClick(probe::button(card, u"Удалить"_s), Qt::LeftButton);
            break;
        }
        // Both counters are compared in each row, so an action that runs twice or also runs the
        // other callback is caught.
        QCOMPARE(opens, opened);
        QCOMPARE(removes, removed);
    }

    void questionCardLines_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("lines");
        // The score closes the list for each type, an unknown one included.
        const QStringList end{u"Балл: 3"_s};
        QTest::newRow("wr") << u"wr"_s
                            << QStringList{u"Вопрос?"_s, u"Тип: произвольный ответ"_s,
                                           u"Варианты: []"_s, u"Верный ответ: [Рим]"_s} +
                                   end;
        QTest::newRow("ch") << u"ch"_s
                            << QStringList{u"Вопрос?"_s, u"Тип: выбрать ответ"_s, u"Варианты: []"_s,
                                           u"Верный ответ: [Рим]"_s} +
                                   end;
        // This type shows the two compared lists in place of the options, and the single
        // comparableTo item keeps its inner comma without a space.
        QTest::newRow("co") << u"co"_s
                            << QStringList{u"Вопрос?"_s, u"Тип: сопоставление"_s,
                                           u"Сопоставимое: [Рим, Берлин]"_s,
                                           u"Сопоставляемое: [Италия,Германия]"_s,
                                           u"Верная последовательность: [Рим]"_s} +
                                   end;
        // Codes are compared exactly: any other, letter case included, shows no type or details.
        for (const QString& other : {u"WR"_s, u"xx"_s, u""_s})
            QTest::newRow(qPrintable(u"unknown '"_s + other + u'\''))
                << other << QStringList{u"Вопрос?"_s} + end;
    }
    void questionCardLines() {
        QFETCH(QString, type);
        QFETCH(QStringList, lines);
        // The question fills the fields of all three known types at once, so the type alone
        // decides which lines appear.
        const Question question{.type = type,
                                .question = u"Вопрос?"_s,
                                .score = u"3"_s,
                                .answers = {u""_s},
                                .correctAnswer = {u"Рим"_s},
                                .comparable = {u"Рим"_s, u"Берлин"_s},
                                .comparableTo = {u"Италия,Германия"_s}};
        Card* card = questionCard(question, window.get(), [this] { ++removes; });
        place(card);
        QCOMPARE(probe::texts(card), lines);
        QToolButton* bin = probe::button(card, u"Удалить"_s);
        QVERIFY(bin);
        QCOMPARE(bin->accessibleDescription(), u"Вопрос: Вопрос?"_s);
    }

    void questionCardPartsAndActions_data() {
        QTest::addColumn<QSize>("windowSize");
        QTest::newRow("narrow") << QSize(400, 700);
        QTest::newRow("wide") << QSize(1600, 900);
    }
    void questionCardPartsAndActions() {
        QFETCH(QSize, windowSize);
        // The card's sizes are compared with values taken from the window, so the window gets its
        // size before the card is made.
        window->resize(windowSize);
        const Question question{.type = u"ch"_s,
                                .question =
                                    u"Выберите столицу Италии из перечисленных городов Европы"_s,
                                .score = u"2"_s,
                                .answers = {u"Рим, Милан"_s},
                                .correctAnswer = {u"Рим"_s}};
        Card* card = questionCard(question, window.get(), [this] { ++removes; });
        place(card);
        QCOMPARE(card->height(), getHeight(window.get()));

        const QRect heading = inCard(labelReading(card, u"Тип: выбрать ответ"_s), card);
        // The one answer holds the comma and space itself, so the line reads as two items would.
        const QRect details = inCard(labelReading(card, u"Варианты: [Рим, Милан]"_s), card);
        QLabel* scoreLabel = labelReading(card, u"Балл: 2"_s);
        const QRect end = inCard(scoreLabel->parentWidget(), card);
        // QRect::right() is the last pixel inside, hence the -1: a heading ending at 99 and
        // details starting at 111 have 11 pixels between them.
        QCOMPARE(details.left() - heading.right() - 1, getWidth(window.get(), 0.03));
        // Equal columns may differ by one pixel when the width to share is odd.
        QVERIFY(qAbs(heading.width() - details.width()) <= 1);
        QVERIFY(end.left() > details.right());
        // The score and the bin are never cut; with room to spare
        // the last part is a quarter column.
        QToolButton* bin = probe::button(card, u"Удалить"_s);
        QVERIFY(end.width() >= scoreLabel->sizeHint().width() + bin->sizeHint().width());
        // Multiplying avoids a rounded division: for details 600 wide, an end part of 148 to 152
        // passes. Only the 1600 wide row gets here.
        if (windowSize.width() > 1000)
            QVERIFY2(qAbs(end.width() * 4 - details.width()) <= 8,
                     qPrintable(u"%1 vs %2"_s.arg(end.width()).arg(details.width())));
        QVERIFY(inCard(bin, card).right() > inCard(scoreLabel, card).right());

        QTest::mouseClick(card, Qt::LeftButton); // a question card opens nothing
        QTest::mouseClick(bin, Qt::LeftButton);
        card->setFocus();
        QTest::keyClick(card, Qt::Key_Delete);
        QTest::keyClick(card, Qt::Key_Return);
        // One removal comes from the bin and one from Delete; the click on the card and Return
        // must add none.
        QCOMPARE(removes, 2);
    }
};

QTEST_MAIN(CardsTest)
#include "test_cards.moc"
