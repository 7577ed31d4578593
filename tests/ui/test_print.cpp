// The printed test: the demo tests' sheets, answer sheets and keys in two variants, written as
// PDF from the print screen and read back with pdftotext; long tests across pages.
#include "bloc.h"
#include "cards/widgets.h"
#include "case_end.h"
#include "event_wait.h"
#include "main_app.h"
#include "paper_test.h"
#include "pdf_probe.h"
#include "print/paper_output.h"
#include "print/print_test.h"
#include "print/test_paper.h"
#include "reference_server.h"
#include "screens/tests_page.h"
#include "storage.h"
#include "ui_probe.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// The pages whose foot names this paper of this variant ("Ключ «…», вариант 2 — стр. …").
QString pagesOf(const QStringList& pages, const QString& paper, const Test& test, int variant) {
    // The two-string arg fills %1 and %2 together, and the variant then takes the remaining
    // marker. The dash after the number closes it, so variant 1 does not match the foot of variant
    // 10.
    const QString foot = u"%1 «%2», вариант %3 — стр."_s.arg(paper, test.testName).arg(variant);
    QStringList found;
    for (const QString& page : pages) {
        if (page.contains(foot))
            found.append(page);
    }
    // When no page matches, the result is an empty string. A check that something is absent would
    // pass on it, so callers also need a check that some expected text is present.
    return found.join(u' ');
}

// Whether each text stands in `page` in its order, each after its number and after the texts
// before it. Between a number and its text poppler may read other text: the columns of a matching
// above read apart from the number below them.
bool numberedInOrder(const QString& page, const QStringList& texts) {
    // For the page "1. Столица? 2. Река?" the first text is found at 3, after the slice "1. ". The
    // search then goes on from 11, and the second text is found at 15, after the slice " 2. ".
    qsizetype from = 0;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const qsizetype at = page.indexOf(texts.at(i), from);
        if (at < 0 || !page.mid(from, at - from).contains(u"%1. "_s.arg(i + 1)))
            return false;
        // Moving past the found text makes a repeated text match a later place on the page, not
        // the same one twice.
        from = at + texts.at(i).size();
    }
    return true;
}

// Test is filled by position, and its scores are all texts, so two swapped fields would still
// compile. The author stands last here, though it is third in the record that initTestCase adds.
Test clientTest(const TestRecord& record) {
    return {record.testName, record.tableName, record.score5,      record.score4,
            record.score3,   record.score2,    record.classNumber, record.author};
}

// The storage keeps a list as one text with commas, such as "дуб, ель, берёза", while the client's
// Question holds lists. The fields are again matched by position, comparable before comparableTo.
Question clientQuestion(const QuestionRecord& record) {
    return {record.type,
            record.question,
            record.score,
            splitListText(record.answers),
            splitListText(record.correctAnswer),
            splitListText(record.comparable),
            splitListText(record.comparableTo)};
}

} // namespace

// The cases share one server and one running app, and each gets its own directory. Expected texts
// are built from what the server's storage holds, while the screen fetches the same questions
// itself, so the two meet only in the written PDF. Each case has to leave the window with its
// bottom screen alone, which cleanup sees to.
class PrintTestTest final : public QObject {
    Q_OBJECT

    std::unique_ptr<ReferenceServer> server;
    // Declared after the server, so that it is also destroyed before it if cleanupTestCase has not
    // run.
    std::unique_ptr<MyApp> app;
    // Optional so that init can replace it: emplace destroys the previous directory along with its
    // files, and no case sees a PDF written by another.
    std::optional<QTemporaryDir> dir;

    QList<Test> demoTests() {
        QList<Test> tests;
        const std::optional<QList<TestRecord>> records = server->storage().tests();
        // A failed read of the storage counts as an empty list, so it shows up later as a missing
        // test and not here.
        for (const TestRecord& record : records.value_or(QList<TestRecord>()))
            tests.append(clientTest(record));
        return tests;
    }
    Test demoTest(const QString& tableName) {
        for (const Test& test : demoTests()) {
            if (test.tableName == tableName)
                return test;
        }
        // An unknown table gives a Test with empty fields, not a failure. The caller notices it by
        // what follows, such as an empty list of questions.
        return {};
    }
    QList<Question> demoQuestions(const QString& tableName) {
        QList<Question> questions;
        const std::optional<QList<QuestionRecord>> records = server->storage().questions(tableName);
        // As in demoTests, a failed read gives an empty list. A caller that loops over the
        // questions has to check for that first, or its loop would check nothing.
        for (const QuestionRecord& record : records.value_or(QList<QuestionRecord>()))
            questions.append(clientQuestion(record));
        return questions;
    }
    // The print screen of a test on top of the window, its questions fetched.
    PrintTest* open(const Test& test) {
        auto* screen = new PrintTest(test);
        app->window().activateWindow();
        // QVERIFY returns without a value, which a function returning a pointer cannot do, so it
        // sits in a lambda. A failure is recorded but leaves just the lambda, and open goes on.
        // The window must be active for its widgets to hold the keyboard focus.
        [&] { QVERIFY(QTest::qWaitForWindowActive(&app->window())); }();
        app->window().push(screen);
        auto* pdf = findButton(screen, u"Сохранить в PDF…"_s);
        // The save button becoming enabled is the sign that the questions have arrived. The
        // pointer is tested first, so a missing button ends as a failed wait and not as a crash.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(pdf && pdf->isEnabled(), eventWaitMs); }();
        return screen;
    }
    // Looks buttons up by the name a screen reader would speak, so a renamed control breaks the
    // cases here. The result is null when no button has that name.
    static QAbstractButton* findButton(QWidget* screen, const QString& name) {
        for (QAbstractButton* candidate : screen->findChildren<QAbstractButton*>()) {
            if (candidate->accessibleName() == name)
                return candidate;
        }
        return nullptr;
    }
    void saveBy(PrintTest* screen, const QString& path) {
        // The chooser stands in for the file dialog, which would block the test. It holds its own
        // copy of the path, since the screen keeps the function after saveBy returns. Callers read
        // the file or the status straight after the key press, without waiting.
        screen->setFileChooser(
            [path](QWidget*, const QString&, const QString&, const QString&) { return path; });
        QTest::keyClick(screen, Qt::Key_S, Qt::ControlModifier);
    }

private Q_SLOTS:
    void initTestCase() {
        server = std::make_unique<ReferenceServer>(true);
        // Beside the demo tests, one whose matching other questions follow: the paper's text then
        // holds the matching's columns and the next question one after the other.
        Storage& storage = server->storage();
        // This becomes the fifth test in the list, and the card case waits for exactly five rows.
        // Its top threshold, 5, equals the sum of its questions' scores: 3 + 1 + 1.
        QCOMPARE(storage.addTest({u"соответствия"_s, u"matching_first"_s, u"автор"_s, u"5"_s,
                                  u"4"_s, u"3"_s, u"0"_s, u"6А"_s}),
                 Storage::Change::Done);
        // Fields go type, question, score, answers, correct answer, left column, right column. In
        // a matching the correct answer runs parallel to the left column: дуб takes жёлудь, ель
        // takes шишка, лещина takes орех.
        const QList<QuestionRecord> questions{
            {u"co"_s, u"Соотнесите дерево и его плод"_s, u"3"_s, u""_s, u"жёлудь, шишка, орех"_s,
             u"дуб, ель, лещина"_s, u"жёлудь, шишка, орех"_s},
            {u"ch"_s, u"Какое дерево хвойное?"_s, u"1"_s, u"дуб, ель, берёза"_s, u"ель"_s, u""_s,
             u""_s},
            {u"wr"_s, u"Как называется плод дуба?"_s, u"1"_s, u""_s, u"жёлудь"_s, u""_s, u""_s},
        };
        for (const QuestionRecord& question : questions)
            QCOMPARE(storage.addQuestion(u"matching_first"_s, question), Storage::Change::Done);
        // The port is read from the running server, so the app has to be created after it.
        app =
            std::make_unique<MyApp>(ServerAddress{.host = u"127.0.0.1"_s, .port = server->port()});
        app->window().resize(420, 700);
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(&app->window()));
    }
    void init() {
        dir.emplace();
        QVERIFY(dir->isValid());
    }
    void cleanup() {
        // The bottom screen stays for the next case. This also runs after a failed case, which may
        // have left its screens on the window.
        while (app->window().count() > 1)
            app->window().pop();
        VERIFY_CASE_ENDED(&app->appLogic());
    }
    void cleanupTestCase() {
        // The client goes first, while the server it talks to is still there.
        app.reset();
        server.reset();
    }

    // Goes the whole way by keys: a card's context menu, the print screen, the number of variants,
    // then saving.
    void aTestCardPrintsTwoVariantsFromTheKeyboard() {
        auto* tests = new TestsPage;
        app->window().push(tests);
        auto* list = tests->findChild<LazyList*>();
        // The row count alone is not enough: the list may know its rows before it has built a card
        // for the first one.
        QTRY_VERIFY_WITH_TIMEOUT(list->rowCount() == 5 && list->liveCard(0), eventWaitMs);
        QWidget* card = list->liveCard(0);
        // The row's widget may be a wrapper that does not take the focus itself. The Card inside
        // it is then the one to receive the keys.
        if (card->focusPolicy() != Qt::StrongFocus)
            card = card->findChild<Card*>();
        card->setFocus();
        QTest::keyClick(card, Qt::Key_F10, Qt::ShiftModifier);
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<QMenu*>(QApplication::activePopupWidget()),
                                 eventWaitMs);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // Presses Down at most once per action, so a menu without the print entry ends the loop
        // and fails the comparison below.
        for (int step = 0; step < menu->actions().size(); ++step) {
            QTest::keyClick(menu, Qt::Key_Down);
            if (menu->activeAction() && menu->activeAction()->text() == u"Печать…"_s)
                break;
        }
        QCOMPARE(menu->activeAction()->text(), u"Печать…"_s);
        QTest::keyClick(menu, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<PrintTest*>(app->window().top()), eventWaitMs);
        auto* screen = qobject_cast<PrintTest*>(app->window().top());
        QTRY_VERIFY_WITH_TIMEOUT(findButton(screen, u"Сохранить в PDF…"_s)->isEnabled(),
                                 eventWaitMs);
        // Tab reaches the variants' box wherever the closed menu left the focus.
        auto* variants = screen->findChild<QSpinBox*>(u"paperVariants"_s);
        // The popup had the keyboard, so the main window is made active again before the focus is
        // looked at.
        app->window().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&app->window()));
        // The key goes to whatever holds the focus, or to the screen when nothing does. Ten steps
        // bound the loop, and the check after it tells whether the box was reached.
        for (int step = 0; step < 10 && !variants->hasFocus(); ++step)
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : screen,
                            Qt::Key_Tab);
        QVERIFY(variants->hasFocus());
        QTest::keyClick(variants, Qt::Key_Up);
        const QString path = dir->filePath(u"с карточки.pdf"_s);
        saveBy(screen, path);
        const QString text = pdfProbe::pages(path).join(u' ');
        // Only the number of variants was changed, so finding the key and the answer sheet shows
        // that both are chosen by default.
        QVERIFY(text.contains(u"Вариант 2"_s) && text.contains(u"Ключ ответов"_s) &&
                text.contains(u"Бланк ответов"_s));
    }

    void everyControlHasARussianNameAndTakesTheFocus() {
        PrintTest* screen = open(demoTest(u"geo_capitals_5a"_s));
        const QList<QWidget*> controls = {screen->findChild<QSpinBox*>(u"paperVariants"_s)};
        QList<QWidget*> all = controls;
        for (QAbstractButton* button : screen->findChildren<QAbstractButton*>())
            all.append(button);
        for (QWidget* control : all) {
            // Ё is listed apart because it lies outside the range А-Я in Unicode. An empty name
            // fails as well, since the pattern needs a first letter.
            QVERIFY2(control->accessibleName().contains(QRegularExpression(u"^[А-ЯЁ]"_s)),
                     qPrintable(control->accessibleName()));
            // Tests the Tab bit alone, so a control that also takes the focus by click passes too.
            QVERIFY(control->focusPolicy() & Qt::TabFocus);
        }
        QCOMPARE(screen->accessibleName(), u"Печать теста"_s);
    }

    void demoTestPapersInTwoVariants_data() {
        QTest::addColumn<QString>("tableName");
        for (const char* name : {"geo_capitals_5a", "rus_parts_7b", "alg_linear_9v",
                                 "nature_zones_5a", "matching_first"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    // Rebuilds each variant with paperVariant and looks for its questions, options and key in the
    // text of the PDF. This holds only while paperVariant gives the same order for the same test,
    // questions and number as it gave the screen.
    void demoTestPapersInTwoVariants() {
        QFETCH(QString, tableName);
        const Test test = demoTest(tableName);
        const QList<Question> questions = demoQuestions(tableName);
        // Without questions the loops below would have nothing to check and the case would pass
        // for nothing.
        QVERIFY(!questions.isEmpty());
        PrintTest* screen = open(test);
        // From the keyboard: the variants' box has the focus; one step up makes two.
        QTRY_VERIFY_WITH_TIMEOUT(screen->findChild<QSpinBox*>(u"paperVariants"_s)->hasFocus(),
                                 eventWaitMs);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        // Compares the whole request, so it also shows that the step changed nothing but the
        // number of variants.
        QCOMPARE(screen->request(), (TestPaperRequest{.variants = 2}));
        const QString path = dir->filePath(u"тест.pdf"_s);
        saveBy(screen, path);
        QCOMPARE(screen->findChild<QLabel*>(u"printStatus"_s)->text(),
                 u"Файл «%1» сохранён: 2 варианта."_s.arg(QDir::toNativeSeparators(path)));
        const QStringList pages = pdfProbe::pages(path);
        QVERIFY(!pages.isEmpty());

        // The key's marks, which a pupil's sheet must not hold.
        const QRegularExpression keyMarks(u"Ключ ответов|Всего:|Оценка «\\d»|\\d — [а-я]\\b"_s);
        QStringList sheets;
        for (int number = 1; number <= 2; ++number) {
            const PaperVariant variant = paperVariant(test, questions, number);
            const QString sheet = pagesOf(pages, u"Тест"_s, test, number);
            const QString answerSheet = pagesOf(pages, u"Бланк ответов"_s, test, number);
            const QString key = pagesOf(pages, u"Ключ"_s, test, number);
            QVERIFY2(sheet.contains(u"Вариант %1"_s.arg(number)), qPrintable(sheet));
            QVERIFY(sheet.contains(u"Фамилия, имя"_s));
            QVERIFY(sheet.contains(test.testName) && sheet.contains(test.author));
            QVERIFY2(!sheet.contains(keyMarks), qPrintable(sheet));
            QStringList texts;
            QStringList keys;
            // Both lists follow the variant's own order of questions, so one walk gives the
            // expected order for the sheet and for the key.
            for (const PaperQuestion& question : variant.questions) {
                texts.append(question.text);
                keys.append(answerKeyText(question));
            }
            QVERIFY2(numberedInOrder(sheet, texts), qPrintable(sheet));
            QVERIFY2(numberedInOrder(key, keys), qPrintable(key));
            for (const PaperQuestion& question : variant.questions) {
                // The options of a choice and the right column of a matching are printed alike, as
                // a letter, a bracket and the text, so one loop covers both.
                for (const PaperOption& option : question.options + question.right)
                    QVERIFY2(sheet.contains(option.letter + u") "_s + option.text),
                             qPrintable(option.text));
                // The left column is numbered from 1, so the first item is looked for as "1) дуб"
                // in a matching that begins with дуб.
                for (qsizetype i = 0; i < question.left.size(); ++i)
                    QVERIFY(sheet.contains(u"%1) %2"_s.arg(i + 1).arg(question.left.at(i))));
                QVERIFY(answerSheet.contains(QString::number(question.number)));
            }
            // The Russian preposition «от» takes the genitive, hence the case passed to scoreText.
            QVERIFY(
                key.contains(u"Оценка «5» — от "_s + scoreText(test.score5, NounCase::Genitive)));
            QVERIFY(answerSheet.contains(u"Бланк ответов"_s) && !answerSheet.contains(keyMarks));
            sheets.append(sheet.left(sheet.indexOf(u" — стр."_s)));
        }
        QVERIFY(sheets.at(0) != sheets.at(1));

        // The same request writes the same text.
        const QString again = dir->filePath(u"снова.pdf"_s);
        saveBy(screen, again);
        QCOMPARE(pdfProbe::pages(again), pages);
    }

    // Paints straight to a file, without the screen or the server, because no demo test is needed
    // here.
    void aLongTestKeepsEachQuestionOnOnePage() {
        const Test test{.testName = u"Длинный"_s,
                        .tableName = u"long"_s,
                        .score5 = u"40"_s,
                        .score4 = u"30"_s,
                        .score3 = u"20"_s,
                        .score2 = u"0"_s,
                        .classNumber = u"8А"_s,
                        .author = u"автор"_s};
        QList<Question> questions;
        for (int i = 1; i <= 40; ++i) {
            // Gives one to seven copies of the phrase: question 6 gets seven, question 7 gets one.
            // The uneven heights make page ends fall at different points of a question.
            const QString words =
                QStringList(i % 7 + 1, u"слово%1 длинного вопроса"_s.arg(i)).join(u' ');
            // The number is closed by a colon in the question and by a letter in the answers, so
            // "Вопрос 4:" is not found inside "Вопрос 14:", nor "ответ 4в" inside "ответ 14в".
            questions.append({u"ch"_s,
                              u"Вопрос %1: %2?"_s.arg(i).arg(words),
                              u"1"_s,
                              {u"ответ %1а"_s.arg(i), u"ответ %1б"_s.arg(i), u"ответ %1в"_s.arg(i)},
                              {u"ответ %1б"_s.arg(i)},
                              {},
                              {}});
        }
        const QString path = dir->filePath(u"длинный.pdf"_s);
        QList<TestPaperPages> parts;
        QVERIFY(savePaperPdf(path, test.testName, [&](QPagedPaintDevice& device) {
            // One variant without answer sheets or keys makes a single part, so the last page of
            // that part must equal the number of pages in the file.
            parts = paintTestPaper(device, test, questions,
                                   {.variants = 1, .answerSheets = false, .keys = false});
        }));
        QCOMPARE(parts.size(), 1);
        const QStringList pages = pdfProbe::pages(path);
        QCOMPARE(pages.size(), parts.first().last);
        // The case means something only if the test really runs over several page ends.
        QVERIFY(pages.size() > 2);
        for (const Question& question : questions) {
            int holding = 0;
            // Counts the pages that hold both the question and its last answer. A question split
            // between pages gives 0, one printed twice gives 2.
            for (const QString& page : pages)
                holding +=
                    page.contains(question.question) && page.contains(question.answers.last());
            QVERIFY2(holding == 1, qPrintable(question.question));
        }
    }

    void nothingChosenOrNowhereToWriteSaysSo() {
        PrintTest* screen = open(demoTest(u"geo_capitals_5a"_s));
        // With every box cleared no paper is left to save. The screen must then say so and write
        // no file.
        for (QCheckBox* box : screen->findChildren<QCheckBox*>())
            box->setChecked(false);
        const QString path = dir->filePath(u"ничего.pdf"_s);
        saveBy(screen, path);
        QCOMPARE(screen->findChild<QLabel*>(u"printStatus"_s)->text(),
                 u"Отметьте, что сохранить: лист теста, бланк ответов или ключ."_s);
        QVERIFY(!QFile::exists(path));

        // One paper is chosen again, so that the next message can come only from the path.
        screen->findChildren<QCheckBox*>().first()->setChecked(true);
        // An ordinary file takes the place of the folder. Nothing can be created beneath it,
        // whatever rights the user running the test has.
        const QString blocker = dir->filePath(u"файл"_s);
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        saveBy(screen, blocker + u"/тест.pdf"_s);
        QCOMPARE(screen->findChild<QLabel*>(u"printStatus"_s)->text(),
                 u"Не удалось записать файл «%1». Выберите другую папку."_s.arg(
                     QDir::toNativeSeparators(blocker + u"/тест.pdf"_s)));
    }

    void printOpensThePreviewOfTheSamePapers() {
        PrintTest* screen = open(demoTest(u"alg_linear_9v"_s));
        QString title;
        int pages = 0;
        // Replaces the preview window and runs the painter it is given on a PDF, whose text can be
        // read back. The writer is local to the function, so it is gone before the file is read.
        screen->setPreview([&](QWidget*, const QString& shown, const PaperPainter& paint) {
            title = shown;
            QPdfWriter pdf(dir->filePath(u"просмотр.pdf"_s));
            paint(pdf);
            // Marks that the preview was called; the pages are not counted.
            pages = 1;
        });
        QTest::keyClick(screen, Qt::Key_P, Qt::ControlModifier);
        QCOMPARE(title, u"Тест «линейные уравнения»"_s);
        QCOMPARE(pages, 1);
        QVERIFY(pdfProbe::pages(dir->filePath(u"просмотр.pdf"_s))
                    .join(u' ')
                    .contains(u"Ключ ответов"_s));
    }

    // Qt's own preview, which comes from the reports' module: it opens titled for the document
    // and asks for its pages.
    void previewComesFromTheReportsModule() {
        bool painted = false;
        QString shownTitle;
        // previewPaper does not return until its window closes, so the closing is queued
        // beforehand and runs inside the window's own event loop. It waits for the window because
        // the timer may fire before it is shown.
        QTimer::singleShot(0, [&] {
            QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeModalWidget(), eventWaitMs);
            shownTitle = QApplication::activeModalWidget()->windowTitle();
            QApplication::activeModalWidget()->close();
        });
        previewPaper(nullptr, u"Отчёт"_s, [&](QPagedPaintDevice&) { painted = true; });
        QCOMPARE(shownTitle, u"Просмотр печати — Отчёт"_s);
        // Set by the painter alone, so it proves that the preview asked for the pages.
        QVERIFY(painted);
    }
};

QTEST_MAIN(PrintTestTest)
#include "test_print.moc"
