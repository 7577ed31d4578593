// Questions and tests in bulk, offscreen: pasted questions added and shown on the questions
// screen of the reference server; a failure in the middle against the scripted server, then
// a second press that sends only the rest; every test exported from one reference server and
// imported into an empty one, which then answers the same lists; a bad file refused, and an
// import that stops and goes on without posting anything twice; a test written from its card's
// menu, and every test from the «Ещё» menu, as Moodle XML, .docx and .odt read back the same.
#include "bloc.h"
#include "cards/widgets.h"
#include "case_end.h"
#include "document_questions.h"
#include "event_wait.h"
#include "form_probe.h"
#include "main_app.h"
#include "memory_server.h"
#include "moodle_xml.h"
#include "office_zip.h"
#include "records.h"
#include "recovery.h"
#include "reference_server.h"
#include "russian_plural.h"
#include "screens/export_tests.h"
#include "screens/import_questions.h"
#include "screens/import_tests.h"
#include "screens/test_questions.h"
#include "screens/tests_page.h"
#include "settle.h"
#include "storage.h"
#include "test_archive.h"
#include "ui_probe.h"

#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// One question of each kind, as a teacher would paste them.
const QString threeQuestions = u"// Столицы\n"
                               u"::Италия:: Выберите столицу Италии {~Милан =Рим ~Неаполь}\n"
                               u"\n"
                               u"// zachet-score: 2\n"
                               u"Столица Франции? {=Париж =Paris}\n"
                               u"\n"
                               u"Соотнесите страну и столицу {\n"
                               u"  =Германия -> Берлин\n"
                               u"  =Испания -> Мадрид\n"
                               u"}\n"_s;

// Takes the first LazyList found anywhere below the page and gives null when there is none. The
// callers use the result unchecked, so it suits only pages that hold a list.
LazyList* list(const QWidget* page) {
    return page->findChild<LazyList*>();
}

// Buttons are found by accessible name, and one hidden inside the window is passed over, so a
// button the screen has put away counts as absent. The result is null then, which click() turns
// into false.
QPushButton* pushButton(const QWidget* screen, const QString& accessibleName) {
    for (QPushButton* button : screen->findChildren<QPushButton*>()) {
        if (button->accessibleName() == accessibleName && button->isVisibleTo(screen->window()))
            return button;
    }
    return nullptr;
}

// The tests' page set against a server kept in memory, which the sequence engine reads.
struct MemoryBench {
    // The order of these members matters: the client takes its port from the server, and the
    // stack's callback hands out the client. Destruction runs the other way, so the screens go
    // first, then the client, then the server.
    MemoryServer server;
    AppLogic logic{ServerAddress{.host = u"127.0.0.1"_s, .port = server.port()}};
    ScreenStack stack{[this]() -> AppLogic& { return logic; }};
    // A plain screen under the one being tested. When an import is finished and closes itself,
    // stack.top() is this pointer again, which is how the cases see the end of a run.
    Screen* bottom = new Screen(u"Внизу"_s);

    MemoryBench() {
        logic.setJobRequestLimit(std::chrono::milliseconds(eventWaitMs));
        stack.resize(420, 760);
        stack.push(bottom);
        stack.show();
    }
    // The form must be default constructible, so whatever it works on has to be in the logic
    // beforehand: the cases that open ImportQuestions call setCurrentTestData() first.
    template <typename Form> Form* open() {
        auto* form = new Form;
        stack.push(form);
        return form;
    }
    // A case ends what it started: the refetches and broadcast pauses after its changes too.
    ~MemoryBench() {
        // This body runs before any member is destroyed, so the client and the server can still
        // finish their exchange. Running out of time gives only a warning, not a failed case.
        if (!QTest::qWaitFor([this] { return logic.operationsUnderWay() == 0; }, eventWaitMs))
            qWarning("the bench's client still had work under way as it went");
    }
    // One more request run to its end, so that a case compares the server's record after the event
    // loop has had its turn. paths() leaves the grades request out, so calling this does not
    // disturb the exact lists compared afterwards.
    bool quiet() { return settle(logic.getGrade()).succeeded(); }
    // The requested paths in the order the server recorded them, repeats kept, so a comparison
    // checks the order and the number of requests as well as their kinds.
    QList<QByteArray> paths() const {
        QList<QByteArray> result;
        for (const QByteArray& path : server.paths()) {
            if (path != "/getGrades.php")
                result.append(path);
        }
        return result;
    }
    // The bodies sent to one path, in order and with repeats. A question posted twice would show
    // up here as an extra element.
    QList<QByteArray> bodies(const QByteArray& path) const {
        QList<QByteArray> result;
        for (const MemoryServer::Request& request : server.requests()) {
            if (request.path == path)
                result.append(request.body);
        }
        return result;
    }
};

// The name is built from the table name, so "t_b" is called "был t_b", the name the export's error
// message quotes. A case can remove a key from the object to make a test the client cannot read.
QJsonObject testObject(const QString& tableName) {
    return {{u"testName"_s, QString(u"был "_s + tableName)},
            {u"tableName"_s, tableName},
            {u"score_for_5"_s, u"5"_s},
            {u"score_for_4"_s, u"4"_s},
            {u"score_for_3"_s, u"3"_s},
            {u"score_for_2"_s, u"2"_s},
            {u"class"_s, u"5А"_s},
            {u"author"_s, u"я"_s}};
}

// A missing, hidden or disabled button gives false instead of a click that does nothing. As the
// name must match exactly, QVERIFY(click(…)) also checks a count written on the button, such as
// "Добавить 3 вопроса".
bool click(const QWidget* screen, const QString& accessibleName) {
    QPushButton* button = pushButton(screen, accessibleName);
    if (!button || !button->isEnabled())
        return false;
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
}

// Runs the entry of the screen's "Ещё" menu with this text.
bool runMenuEntry(Screen* screen, const QString& text) {
    // The action is triggered directly, so no popup opens and none has to be closed afterwards.
    // The text must match in full, with its final "…"; false means the screen has no such menu or
    // no such entry.
    QToolButton* more = screen->trailingButton();
    if (!more || !more->menu() || more->accessibleName() != u"Ещё"_s)
        return false;
    for (QAction* action : more->menu()->actions()) {
        if (action->text() == text) {
            action->trigger();
            return true;
        }
    }
    return false;
}

// Several matching texts are joined by line breaks. When nothing is shown the result is an empty
// string, which is why the cases compare with QString() to say that a message is absent.
QString shown(const QWidget* screen, const QString& objectName) {
    return formProbe::shown(screen, objectName).join(u'\n');
}

// The cards of the preview, each as its visible texts.
QList<QStringList> previewCards(const QWidget* screen) {
    // Cards hidden within the window are skipped, so the size of the result is the number of
    // questions on show. The cards may be laid out later than the count label changes, so callers
    // wait for the size before they read the texts.
    QList<QStringList> cards;
    for (const Card* card : screen->findChildren<Card*>()) {
        if (card->isVisibleTo(screen->window()))
            cards.append(probe::texts(card));
    }
    return cards;
}

// Replaces the file dialog: the four arguments are ignored and the fixed path is returned, for
// opening and for saving alike.
FileChooser choosing(const QString& path) {
    return [path](QWidget*, const QString&, const QString&, const QString&) { return path; };
}

// The body expected for one posted question. Both matching fields are always empty here, so it
// serves free answers and choices but not a matching question. Bodies are compared whole, so a
// missing or extra field fails the case.
QByteArray questionBody(const QString& question, const QString& type, const QString& answers,
                        const QString& correct, const QString& score, const QString& table) {
    return formProbe::formBody({{"question", question},
                                {"type", type},
                                {"answers", answers},
                                {"correctAnswer", correct},
                                {"comparable", {}},
                                {"comparableTo", {}},
                                {"score", score},
                                {"tableName", table}});
}

// Each test of the server as the client reads it, with its questions.
QList<std::pair<Test, QList<Question>>> everything(quint16 port) {
    // A client of its own reads the server afresh, so the result does not depend on what the app
    // under test holds in memory.
    AppLogic logic(ServerAddress{.host = u"127.0.0.1"_s, .port = port});
    QList<std::pair<Test, QList<Question>>> result;
    // A failed read of the list gives an empty result, so callers check its size or emptiness
    // first. A test whose questions could not be read stays in the result with an empty list of
    // questions.
    if (!settle(logic.getTopTestData()).succeeded())
        return result;
    for (const Test& test : logic.testList()) {
        auto questions = settle(logic.getTestQuestions(test.tableName));
        result.append({test, questions.value.value_or(QList<Question>{})});
    }
    return result;
}

// A Word document of paragraphs as a teacher types them: "1. …", "а) …", «Ответ: …».
QByteArray wordFile(const QStringList& paragraphs) {
    // Each text becomes a paragraph with a single run. Escaping keeps characters such as "<" and
    // "&" from breaking the XML, and xml:space="preserve" keeps spaces at the ends of the text.
    QString body;
    for (const QString& text : paragraphs)
        body += u"<w:p><w:r><w:t xml:space=\"preserve\">%1</w:t></w:r></w:p>"_s.arg(
            text.toHtmlEscaped());
    const QString document =
        u"<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
        u"<w:body>"_s +
        body + u"</w:body></w:document>"_s;
    // The document is a zip of just two parts: a bare content types part and the text itself, with
    // no styles or relations.
    return writeZip(
        {{u"[Content_Types].xml"_s, "<Types/>"}, {u"word/document.xml"_s, document.toUtf8()}});
}

// Thirty questions, a free answer, a choice and a matching by turns.
QStringList thirtyQuestions() {
    // The opening title has no number. The case that reads this file expects exactly 30 questions,
    // so it also checks that the title is not taken for one.
    QStringList paragraphs{u"Итоговый тест"_s};
    for (int i = 1; i <= 30; ++i) {
        paragraphs.append(u"%1. Вопрос номер %1?"_s.arg(i));
        // The remainder picks the kind, which gives ten questions of each. Question 1 is a free
        // answer whose answer is its own number, question 2 is a choice and question 3 is a choice
        // marked in another way.
        if (i % 3 == 1) {
            paragraphs.append(u"Ответ: %1"_s.arg(i));
        } else if (i % 3 == 2) {
            // The answer line names the option by its letter, so the card must show the option's
            // text: "б" becomes "нет".
            paragraphs << u"а) да"_s << u"б) нет"_s << u"Ответ: б"_s;
        } else {
            // Here a star before the option marks the right one and there is no answer line. The
            // star must not stay in the text, as the card is expected to show "два", and the last
            // line sets the score to 2.
            paragraphs << u"а) один"_s << u"б) *два"_s << u"в) три"_s << u"Баллы: 2"_s;
        }
    }
    return paragraphs;
}

// One question under its header, as LibreOffice and Excel save a sheet.
QList<std::pair<QString, QByteArray>> oneQuestionSheets() {
    // Two rows of two cells: the headers for the question and the right answer, then the question
    // "Да?" with the answer "да". The .xlsx below holds the same table, so both files must give
    // one question.
    const QByteArray ods =
        "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body>"
        "<office:spreadsheet><table:table><table:table-row><table:table-cell><text:p>Вопрос"
        "</text:p></table:table-cell><table:table-cell><text:p>Верный ответ</text:p>"
        "</table:table-cell></table:table-row><table:table-row><table:table-cell><text:p>Да?"
        "</text:p></table:table-cell><table:table-cell><text:p>да</text:p></table:table-cell>"
        "</table:table-row></table:table></office:spreadsheet></office:body>"
        "</office:document-content>";
    // Only the attribute, without the closing bracket of a tag, because the worksheet and the
    // workbook both put it into their own root element.
    const QByteArray main = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
    // Typed, as the string builder's sums hold references to their parts.
    const auto text = [](const char* at, const char* value) -> QByteArray {
        // The sum has to begin with a QByteArray, as two plain C strings cannot be added. The text
        // is written inside the cell, so the file needs no table of shared strings.
        return QByteArray("<c r=\"") + at + "\" t=\"inlineStr\"><is><t>" + value + "</t></is></c>";
    };
    const QByteArray sheet = "<worksheet " + main + "><sheetData><row r=\"1\">" +
                             text("A1", "Вопрос") + text("B1", "Верный ответ") +
                             "</row><row r=\"2\">" + text("A2", "Да?") + text("B2", "да") +
                             "</row></sheetData></worksheet>";
    const QByteArray workbook = "<workbook " + main + "><sheets><sheet/></sheets></workbook>";
    // Each file comes with its name, as the extension tells the formats apart and the screen
    // repeats the name in its message.
    return {{u"таблица.ods"_s, writeZip({{u"content.xml"_s, ods}})},
            {u"таблица.xlsx"_s,
             writeZip({{u"xl/workbook.xml"_s, workbook}, {u"xl/worksheets/sheet1.xml"_s, sheet}})}};
}

// A file dragged from a file manager and let go over the widget.
void dropFile(QWidget* target, const QString& path) {
    // The mime data lives on this stack frame and both events only point to it. That holds because
    // sendEvent() returns after the event has been handled; a posted event would outlive the data.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    // Qt sends a drag enter before a drop, and a widget accepts or refuses the drag there, so both
    // events are sent in that order with the same position, action and data.
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
}

} // namespace

// The cases work in one of two ways. Some run the whole app against a ReferenceServer through
// start(), using the two members below; others build a bench as a local variable, which ends with
// the case, and leave the members empty.
class BulkTransferTest final : public QObject {
    Q_OBJECT

    std::unique_ptr<ReferenceServer> server;
    // Declared after the server so that the app is destroyed before the server it talks to;
    // cleanup() resets the two in the same order.
    std::unique_ptr<MyApp> app;

    // A case that starts a second app resets the first one itself. Assigning alone would build the
    // new app while the old one was still alive.
    void start(quint16 port) {
        app = std::make_unique<MyApp>(ServerAddress{.host = u"127.0.0.1"_s, .port = port});
        app->window().resize(420, 760);
        app->show();
        // Keyboard focus and shortcuts depend on an active window, and the cases send key presses
        // and check hasFocus().
        QVERIFY(QTest::qWaitForWindowActive(&app->window()));
    }
    Screen* top() const { return app->window().top(); }
    // Goes to the tests by the button a user would press. The page is returned only once its list
    // is visible; a wrong screen or a list that does not appear in time gives null, which the
    // callers check.
    TestsPage* openTests() {
        QTest::mouseClick(probe::button(top(), u"Тесты"_s), Qt::LeftButton);
        auto* page = qobject_cast<TestsPage*>(top());
        return page && QTest::qWaitFor([&] { return list(page)->isVisible(); }, eventWaitMs)
                   ? page
                   : nullptr;
    }

private Q_SLOTS:
    // A list broadcast still in its pause when a case ends resumes on a later turn of the event
    // loop, finding its AppLogic gone; the last case's gets that turn here, not after exit.
    void cleanup() {
        // The pointer is null for the cases with a bench of their own and for one that has already
        // reset the app. The check has to come before the resets, while the client still exists.
        VERIFY_CASE_ENDED(app ? &app->appLogic() : nullptr);
        app.reset();
        server.reset();
    }

    void pastedQuestionsOfEveryKindShowOnTheQuestionsScreen() {
        server = std::make_unique<ReferenceServer>();
        // The test is put straight into the server's storage and has no questions, so the three
        // cards seen at the end can come only from the import.
        QCOMPARE(server->storage().addTest(TestRecord{u"география"_s, u"geo"_s, u"я"_s, u"5"_s,
                                                      u"4"_s, u"3"_s, u"2"_s, u"5А"_s}),
                 Storage::Change::Done);
        start(server->port());
        // The questions screen is pushed directly instead of being opened from a test's card, so
        // the case has to set the current test and ask for its data itself.
        app->appLogic().setCurrentTestData(Test{.testName = u"география"_s, .tableName = u"geo"_s});
        auto* questions = new TestQuestions;
        app->window().push(questions);
        app->appLogic().getFullTestData(u"geo"_s);
        QTRY_VERIFY_WITH_TIMEOUT(list(questions)->isVisible(), eventWaitMs);

        // The key goes to the window and not to a particular field, so this also checks that the
        // shortcut works on the questions screen and opens the import.
        QTest::keyClick(&app->window(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
        auto* import = qobject_cast<ImportQuestions*>(top());
        QVERIFY(import);
        QCOMPARE(probe::texts(import).first(), u"Импорт вопросов"_s);
        auto* text = import->findChild<QPlainTextEdit*>();
        QVERIFY(text->hasFocus());
        formProbe::paste(text, threeQuestions);
        QTRY_COMPARE_WITH_TIMEOUT(shown(import, u"readyCount"_s), u"Готово к добавлению: 3"_s,
                                  eventWaitMs);
        QCOMPARE(shown(import, u"importProblem"_s), QString());
        // The preview's cards are laid out on a later turn of the event loop than the count.
        QTRY_COMPARE_WITH_TIMEOUT(previewCards(import).size(), 3, eventWaitMs);
        // The preview has to be copied now: a successful import closes this screen, and the copy
        // is compared with the questions screen's cards at the end.
        const QList<QStringList> preview = previewCards(import);
        // Nothing is sent before the button is pressed.
        QCOMPARE(server->storage().questions(u"geo"_s).value_or(QList<QuestionRecord>{}).size(), 0);

        QVERIFY(click(import, u"Добавить 3 вопроса"_s));
        QTRY_COMPARE_WITH_TIMEOUT(top(), questions, eventWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(list(questions)->rowCount(), 3, eventWaitMs);
        const QList<QStringList> cards = probe::cards(list(questions));
        // The title "::Италия::" and the comment "// Столицы" appear on no card. The line "//
        // zachet-score: 2" does have an effect: the question after it has a score of 2, while the
        // other two have 1.
        QCOMPARE(cards,
                 (QList<QStringList>{
                     {u"Выберите столицу Италии"_s, u"Тип: выбрать ответ"_s,
                      u"Варианты: [Милан, Рим, Неаполь]"_s, u"Верный ответ: [Рим]"_s, u"Балл: 1"_s},
                     {u"Столица Франции?"_s, u"Тип: произвольный ответ"_s, u"Варианты: []"_s,
                      u"Верный ответ: [Париж, Paris]"_s, u"Балл: 2"_s},
                     {u"Соотнесите страну и столицу"_s, u"Тип: сопоставление"_s,
                      u"Сопоставимое: [Германия, Испания]"_s, u"Сопоставляемое: [Берлин, Мадрид]"_s,
                      u"Верная последовательность: [Берлин, Мадрид]"_s, u"Балл: 1"_s},
                 }));
        // The preview showed each question as its card on the questions screen shows it.
        QCOMPARE(preview, cards);
    }

    // A post whose answer was lost stops the import with what was added; "Продолжить" reads
    // the test first and sends only what it lacks, and the list is fetched once, at the end.
    void aFailureInTheMiddleKeepsTheRestForTheNextPress() {
        MemoryBench bench;
        bench.server.addTest(testObject(u"t_a"_s));
        // The fault strikes the second post only: the server stores the question and closes the
        // connection without an answer. To the client it looks the same as a question that was not
        // added.
        bench.server.fail("/postQuestion.php", MemoryServer::Fault::ClosedStored, 2);
        bench.logic.setCurrentTestData(Test{.testName = u"т"_s, .tableName = u"t_a"_s});
        auto* import = bench.open<ImportQuestions>();
        import->setText(u"Первый? {=да}\n\nВторой? {=да ~нет}\n\nТретий? {=три}"_s);
        QVERIFY(click(import, u"Добавить 3 вопроса"_s));

        QTRY_VERIFY_WITH_TIMEOUT(!shown(import, u"importStatus"_s).isEmpty(), eventWaitMs);
        QCOMPARE(shown(import, u"importStatus"_s),
                 u"Вопрос «Второй?» не добавлен: сервер не ответил. Добавлено: 1 из 3. Нажмите "
                 u"«Продолжить», чтобы отправить оставшиеся."_s);
        QTRY_COMPARE_WITH_TIMEOUT(previewCards(import).size(), 3,
                                  eventWaitMs); // laid out a turn later
        // The text is locked after a partial import, so the questions still to be sent cannot
        // change between the two presses.
        QVERIFY(import->findChild<QPlainTextEdit*>()->isReadOnly());

        QVERIFY(click(import, u"Продолжить"_s));
        QTRY_COMPARE_WITH_TIMEOUT(bench.stack.top(), bench.bottom, eventWaitMs);
        QVERIFY(bench.quiet());
        const QByteArray first = questionBody(u"Первый?"_s, u"wr"_s, {}, u"да"_s, u"1"_s, u"t_a"_s);
        // The expected fields of "Второй? {=да ~нет}": a choice, with both options joined by a
        // comma and a space, and the one marked "=" as the right answer.
        const QByteArray second =
            questionBody(u"Второй?"_s, u"ch"_s, u"да, нет"_s, u"да"_s, u"1"_s, u"t_a"_s);
        const QByteArray third =
            questionBody(u"Третий?"_s, u"wr"_s, {}, u"три"_s, u"1"_s, u"t_a"_s);
        // The second question appears once although the client was told nothing about it: reading
        // the test again showed that the server had it, so only the third was left to send.
        QCOMPARE(bench.bodies("/postQuestion.php"), (QList<QByteArray>{first, second, third}));
        QCOMPARE(bench.server.questions(u"t_a"_s).size(), 3);
        // The first press gives a read and two posts, the second of them unanswered. The second
        // press gives another read, the one remaining post and the closing fetch of the list.
        QCOMPARE(bench.paths(), (QList<QByteArray>{"/getFullTestData.php", "/postQuestion.php",
                                                   "/postQuestion.php", "/getFullTestData.php",
                                                   "/postQuestion.php", "/getFullTestData.php"}));
    }

    // A Word file of 30 questions dropped on the screen shows them typed right and posts them;
    // a zip bomb and a 200 MiB file dropped then are refused with a message, nothing posted;
    // an .ods and an .xlsx dropped are read as their tables.
    void aWordDocumentDroppedShowsItsQuestionsAndPostsThem() {
        MemoryBench bench;
        bench.server.addTest(testObject(u"t_a"_s));
        bench.logic.setCurrentTestData(Test{.testName = u"т"_s, .tableName = u"t_a"_s});
        QTemporaryDir dir;
        const QString path = dir.filePath(u"тест.docx"_s);
        QVERIFY(saveFileWhole(path, wordFile(thirtyQuestions())));
        auto* import = bench.open<ImportQuestions>();
        // The drop goes to the viewport, because in a scrolling text field that child widget
        // covers the text area and receives the mouse and drag events.
        QWidget* text = import->findChild<QPlainTextEdit*>()->viewport();
        dropFile(text, path);
        QTRY_COMPARE_WITH_TIMEOUT(shown(import, u"readyCount"_s), u"Готово к добавлению: 30"_s,
                                  eventWaitMs);
        QCOMPARE(shown(import, u"importSource"_s),
                 u"Вопросы из файла «тест.docx». Чтобы читать текст, вставьте его в поле."_s);
        QCOMPARE(shown(import, u"importProblem"_s), QString());
        QTRY_COMPARE_WITH_TIMEOUT(previewCards(import).size(), 30, eventWaitMs);
        const QList<QStringList> cards = previewCards(import);
        QCOMPARE(cards.at(0),
                 (QStringList{u"Вопрос номер 1?"_s, u"Тип: произвольный ответ"_s, u"Варианты: []"_s,
                              u"Верный ответ: [1]"_s, u"Балл: 1"_s}));
        QCOMPARE(cards.at(1),
                 (QStringList{u"Вопрос номер 2?"_s, u"Тип: выбрать ответ"_s,
                              u"Варианты: [да, нет]"_s, u"Верный ответ: [нет]"_s, u"Балл: 1"_s}));
        QCOMPARE(cards.at(2), (QStringList{u"Вопрос номер 3?"_s, u"Тип: выбрать ответ"_s,
                                           u"Варианты: [один, два, три]"_s,
                                           u"Верный ответ: [два]"_s, u"Балл: 2"_s}));

        const QString bomb = dir.filePath(u"бомба.odt"_s);
        // 40 << 20 is 40 MiB of spaces, above the 32 MiB named in the message, yet the zip itself
        // stays small. The refusal therefore has to come from the unpacked size and not from the
        // size of the file.
        QVERIFY(saveFileWhole(bomb, writeZip({{u"content.xml"_s, QByteArray(40 << 20, ' ')}})));
        dropFile(text, bomb);
        QTRY_COMPARE_WITH_TIMEOUT(shown(import, u"importProblem"_s),
                                  u"Файл не открывается: его часть «content.xml» распаковывается "
                                  u"больше чем в 32 МиБ (так бывает у «zip-бомбы»)."_s,
                                  eventWaitMs);
        // The refused file also clears what was read before: the count on the button falls from 30
        // to 0 and the button is disabled, so the earlier questions cannot be sent under the error
        // message.
        QVERIFY(!pushButton(import, u"Добавить 0 вопросов"_s)->isEnabled());
        const QString huge = dir.filePath(u"огромный.docx"_s);
        QFile file(huge);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(200 << 20)); // sparse: no disk is used
        file.close();
        dropFile(text, huge);
        // Compared without waiting, so a file above 50 MiB has to be refused during the drop
        // itself. The message also appears in the status line and not, as for the zip above, among
        // the problems of the text.
        QCOMPARE(shown(import, u"importStatus"_s),
                 u"Файл «огромный.docx» больше 50 МиБ: такой файл не открывается."_s);
        QVERIFY(bench.paths().size() <= 1); // at most the read of the test, nothing posted

        for (const auto& [name, bytes] : oneQuestionSheets()) {
            QVERIFY(saveFileWhole(dir.filePath(name), bytes));
            dropFile(text, dir.filePath(name));
            // The file name is awaited before the count. Both sheets hold one question, so after
            // the first file the count alone would already match and prove nothing about the
            // second.
            QTRY_COMPARE_WITH_TIMEOUT(
                shown(import, u"importSource"_s),
                u"Вопросы из файла «%1». Чтобы читать текст, вставьте его в поле."_s.arg(name),
                eventWaitMs);
            QTRY_COMPARE_WITH_TIMEOUT(shown(import, u"readyCount"_s), u"Готово к добавлению: 1"_s,
                                      eventWaitMs);
        }

        // The first document is dropped again to show that the refused files and the sheets left
        // the screen able to read and send it.
        dropFile(text, path);
        QTRY_COMPARE_WITH_TIMEOUT(shown(import, u"readyCount"_s), u"Готово к добавлению: 30"_s,
                                  eventWaitMs);
        QVERIFY(click(import, u"Добавить 30 вопросов"_s));
        QTRY_COMPARE_WITH_TIMEOUT(bench.stack.top(), bench.bottom, eventWaitMs);
        QVERIFY(bench.quiet());
        QCOMPARE(bench.server.questions(u"t_a"_s).size(), 30);
    }

    // Every test or none: a backup of a list that stopped part-way would lack tests unsaid.
    void aTestListThatStoppedPartWayIsNeverExported() {
        MemoryBench bench;
        bench.server.addTest(testObject(u"t_a"_s));
        // The second of three tests lacks its author, so the list breaks off after a good test and
        // before another good one. A partial list is thus there to be exported, and the case
        // checks that it is not.
        QJsonObject broken = testObject(u"t_b"_s);
        broken.remove(u"author"_s);
        bench.server.addTest(broken);
        bench.server.addTest(testObject(u"t_c"_s));
        QTemporaryDir dir;
        const QString path = dir.filePath(u"все.json"_s);
        auto* exporting = bench.open<ExportTests>();
        exporting->setFileChooser(choosing(path));
        // The expected warning has to be announced before the click that causes it. QTest also
        // fails the case if the warning never comes, so this checks that the list really broke
        // off.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^setTestList failed: "_s));
        QVERIFY(click(exporting, u"Сохранить в файл…"_s));
        QTRY_COMPARE_WITH_TIMEOUT(shown(exporting, u"exportStatus"_s),
                                  u"Список тестов получен с сервера не целиком: файл не записан."_s,
                                  eventWaitMs);
        QVERIFY(!QFile::exists(path));
    }

    // A test whose questions could not be read stops the export at that test: no file, the
    // button offered again, and the next press reads every test anew; a screen closed while the
    // read is on its way leaves it to end on its own.
    void aTestWhoseQuestionsWereNotReadStopsTheExport() {
        MemoryBench bench;
        for (const QString& table : {u"t_a"_s, u"t_b"_s, u"t_c"_s})
            bench.server.addTest(testObject(table));
        // The second read of questions is answered with status 500. The tests are read in order,
        // so that is the one for "t_b", after "t_a" has been read successfully.
        bench.server.fail("/getFullTestData.php", MemoryServer::Fault::Status, 2, 500);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"все.json"_s);
        auto* exporting = bench.open<ExportTests>();
        exporting->setFileChooser(choosing(path));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(u"^reading the questions of t_b failed"_s));
        QVERIFY(click(exporting, u"Сохранить в файл…"_s));
        QTRY_COMPARE_WITH_TIMEOUT(
            shown(exporting, u"exportStatus"_s),
            u"Не удалось получить вопросы теста «был t_b»: файл не записан."_s, eventWaitMs);
        QVERIFY(!QFile::exists(path));
        // A stopped export leaves no job behind to be continued, which is why the second press can
        // begin from the first test.
        QVERIFY(bench.logic.unfinishedJobs().isEmpty());
        QVERIFY(click(exporting, u"Сохранить в файл…"_s));
        QTRY_VERIFY_WITH_TIMEOUT(shown(exporting, u"exportStatus"_s).startsWith(u"Файл «"_s),
                                 eventWaitMs);
        QVERIFY(QFile::exists(path));
        // The first press makes two reads, "t_a" and the failed "t_b". The second makes three,
        // because it starts again and keeps nothing from the first.
        QCOMPARE(bench.server.count("/getFullTestData.php"), 2 + 3);

        const QString second = dir.filePath(u"второй.json"_s);
        exporting->setFileChooser(choosing(second));
        QVERIFY(click(exporting, u"Сохранить в файл…"_s));
        // The screen is closed directly after the click, before the event loop can finish the
        // reads. The wait below lets them end, and only then does the absence of the file mean
        // anything.
        bench.stack.pop();
        QVERIFY(
            QTest::qWaitFor([&] { return bench.logic.operationsUnderWay() == 0; }, eventWaitMs));
        QVERIFY(!QFile::exists(second));
    }

    void everyTestExportedAndImportedIntoAnEmptyServerAnswersTheSame() {
        // Built with true, this server already has tests, 4 with 13 questions by the messages
        // below, while the one built without it starts empty.
        server = std::make_unique<ReferenceServer>(true);
        ReferenceServer empty;
        QTemporaryDir dir;
        const QString path = dir.filePath(u"копия.json"_s);

        start(server->port());
        TestsPage* tests = openTests();
        QVERIFY(tests);
        QVERIFY(runMenuEntry(tests, u"Экспорт всех тестов…"_s));
        auto* exporting = qobject_cast<ExportTests*>(top());
        QVERIFY(exporting);
        exporting->setFileChooser(choosing(path));
        QVERIFY(click(exporting, u"Сохранить в файл…"_s));
        QTRY_COMPARE_WITH_TIMEOUT(
            shown(exporting, u"exportStatus"_s),
            u"Файл «%1» сохранён: 4 теста, 13 вопросов."_s.arg(QDir::toNativeSeparators(path)),
            eventWaitMs);
        // The exported file is alone in the folder, so saving leaves no temporary file beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{u"копия.json"_s});

        app.reset();
        start(empty.port());
        tests = openTests();
        QVERIFY(tests);
        QVERIFY(runMenuEntry(tests, u"Импорт тестов…"_s));
        auto* importing = qobject_cast<ImportTests*>(top());
        QVERIFY(importing);
        importing->setFileChooser(choosing(path));
        QVERIFY(click(importing, u"Открыть файл…"_s));
        QTRY_COMPARE_WITH_TIMEOUT(shown(importing, u"importSummary"_s),
                                  u"В файле: 4 теста, 13 вопросов"_s, eventWaitMs);
        // Nothing on the empty server can share an id with the file, so no new id is proposed and
        // the tables keep their names, which the comparison at the end needs.
        QCOMPARE(shown(importing, u"idClash"_s), QString());
        QVERIFY(click(importing, u"Импортировать"_s));
        QTRY_COMPARE_WITH_TIMEOUT(shown(importing, u"importMessage"_s),
                                  u"Импортировано: 4 теста, 13 вопросов."_s, eventWaitMs);

        const auto original = everything(server->port());
        QCOMPARE(original.size(), 4);
        const auto copy = everything(empty.port());
        QCOMPARE(copy.size(), original.size());
        // Tests and questions are compared by position, so the import has to keep the order of
        // both as well as their contents.
        for (qsizetype i = 0; i < original.size(); ++i) {
            QCOMPARE(copy.at(i).first, original.at(i).first);
            QCOMPARE(copy.at(i).second, original.at(i).second);
        }
        // The second server is a local variable and goes when this function returns, before
        // cleanup() runs. The app connected to it therefore has to go here.
        app.reset();
    }

    // The format is the exact text of an entry in the format box. The file's extension has to
    // agree with it, as the case picks the reader for the written file by that extension.
    void anExportReadsBackToTheSameQuestions_data() {
        QTest::addColumn<bool>("everyTest");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("file");
        QTest::newRow("a test as Moodle XML") << false << u"Moodle XML (.xml)"_s << u"тест.xml"_s;
        QTest::newRow("a test as .docx") << false << u"Документ Word (.docx)"_s << u"тест.docx"_s;
        QTest::newRow("a test as .odt")
            << false << u"Документ LibreOffice (.odt)"_s << u"тест.odt"_s;
        QTest::newRow("every test as Moodle XML") << true << u"Moodle XML (.xml)"_s << u"все.xml"_s;
    }

    // From the card's menu opened by its key, or from the screen's «Ещё»; the file read back as
    // the import reads it gives the server's questions, their seven texts each.
    void anExportReadsBackToTheSameQuestions() {
        QFETCH(bool, everyTest);
        QFETCH(QString, format);
        QFETCH(QString, file);
        server = std::make_unique<ReferenceServer>(true);
        QTemporaryDir dir;
        const QString path = dir.filePath(file);
        start(server->port());
        TestsPage* tests = openTests();
        QVERIFY(tests);
        const auto original = everything(server->port());
        QVERIFY(!original.isEmpty());
        if (everyTest) {
            QVERIFY(runMenuEntry(tests, u"Экспорт всех тестов…"_s));
        } else {
            // The list may give a card itself or a widget around one. The menu key has to reach
            // the widget that takes the focus, so when the outer one does not, the Card inside it
            // is used.
            QWidget* card = list(tests)->liveCard(0);
            QVERIFY(card);
            if (card->focusPolicy() != Qt::StrongFocus)
                card = card->findChild<Card*>();
            card->setFocus();
            QTest::keyClick(card, Qt::Key_Menu);
            QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<QMenu*>(QApplication::activePopupWidget()),
                                     eventWaitMs);
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QAction* exportEntry = nullptr;
            for (QAction* action : menu->actions()) {
                if (action->text() == u"Экспорт…"_s)
                    exportEntry = action;
            }
            QVERIFY(exportEntry);
            exportEntry->trigger();
            // Triggering the action from code does not close the popup as a click on the entry
            // would, so it is closed by hand before the case goes on with the export screen.
            menu->close();
        }
        auto* exporting = qobject_cast<ExportTests*>(top());
        QVERIFY(exporting);
        auto* formats = exporting->findChild<QComboBox*>(u"exportFormat"_s);
        QVERIFY(formats->isEnabled());
        // findText() gives -1 for an unknown text, which would leave the box with no choice. The
        // comparison after it catches that before a file is written in the wrong format.
        formats->setCurrentIndex(formats->findText(format));
        QCOMPARE(formats->currentText(), format);
        exporting->setFileChooser(choosing(path));
        QVERIFY(click(exporting, u"Сохранить в файл…"_s));
        QTRY_VERIFY_WITH_TIMEOUT(!shown(exporting, u"exportStatus"_s).isEmpty(), eventWaitMs);

        QList<NewQuestion> expected;
        // The card used above was the first in the list, so the export of a single test is
        // compared with the first test only. The export of every test is compared with all their
        // questions in one run.
        for (const auto& [test, questions] : everyTest ? original : original.first(1)) {
            for (const Question& question : questions)
                expected.append(resent(question));
        }
        QVERIFY(!expected.isEmpty());
        const QString questions =
            russianCount(expected.size(), u"вопрос"_s, u"вопроса"_s, u"вопросов"_s);
        // The message names the tests only when all of them were exported, as in "4 теста, 13
        // вопросов"; for one test it gives the number of questions alone.
        const QString what =
            everyTest ? russianCount(original.size(), u"тест"_s, u"теста"_s, u"тестов"_s) +
                            u", "_s + questions
                      : questions;
        QCOMPARE(shown(exporting, u"exportStatus"_s),
                 u"Файл «%1» сохранён: %2."_s.arg(QDir::toNativeSeparators(path), what));
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray bytes = written.readAll();
        const ReadQuestions back =
            path.endsWith(u".xml"_s)
                ? readMoodleXml(bytes, u"9"_s)
                : readDocumentFile(bytes,
                                   path.endsWith(u".docx"_s) ? DocumentFormat::Word
                                                             : DocumentFormat::OpenDocument,
                                   u"9"_s);
        QCOMPARE(back.problems.size(), 0);
        // The fields are joined into one line per question, so a failed comparison prints the
        // whole question and not just the fact that two differ.
        const auto seven = [](const NewQuestion& q) {
            return QStringList{q.type,          q.question,   q.score,       q.answers,
                               q.correctAnswer, q.comparable, q.comparableTo}
                .join(u" | "_s);
        };
        QStringList read;
        for (const DraftQuestion& draft : back.questions)
            read.append(seven(draft.fields));
        QStringList sent;
        for (const NewQuestion& question : std::as_const(expected))
            sent.append(seven(question));
        QCOMPARE(read, sent);
    }

    void aBadFileIsRefusedWithNothingSent() {
        formProbe::Bench bench;
        QTemporaryDir dir;
        const QString path = dir.filePath(u"новее.json"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file is valid JSON with the right format name, so only its version, 2 where 1 is
        // read, can be the reason for the refusal.
        file.write(R"({"format": "zachet-tests", "version": 2, "tests": []})");
        file.close();
        auto* import = bench.open<ImportTests>();
        import->setFileChooser(choosing(path));
        QVERIFY(click(import, u"Открыть файл…"_s));
        QCOMPARE(shown(import, u"importMessage"_s),
                 u"Файл не подходит: он записан в формате версии 2, а эта версия zachet читает "
                 u"только формат версии 1."_s);
        QVERIFY(!pushButton(import, u"Импортировать"_s)->isEnabled());
        QVERIFY(bench.quiet());
        // Checking the file takes no request at all: the list of paths is empty, so the refusal
        // comes before the server is asked for anything.
        QCOMPARE(bench.paths(), QList<QByteArray>{});
    }

    void anImportStopsAndGoesOnWithoutPostingTwice() {
        MemoryBench bench;
        // The server already has the id "t_a", which the first test in the file also uses. This
        // forces the choice of a new id that the case goes through below.
        bench.server.addTest(testObject(u"t_a"_s));
        // The answer to question "b" is lost after the server stored it.
        bench.server.fail("/postQuestion.php", MemoryServer::Fault::ClosedStored, 2);

        const auto question = [](const QString& text, const QString& correct) {
            return NewQuestion{.answers = {},
                               .comparable = {},
                               .comparableTo = {},
                               .correctAnswer = correct,
                               .question = text,
                               .score = u"1"_s,
                               .type = u"wr"_s};
        };
        const Test first{u"первый"_s, u"t_a"_s, u"5"_s, u"4"_s, u"3"_s, u"2"_s, u"5А"_s, u"я"_s};
        Test second = first;
        second.testName = u"второй"_s;
        second.tableName = u"t_b"_s;
        QTemporaryDir dir;
        const QString path = dir.filePath(u"тесты.json"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The first test has questions "a" and "b", the second has "c". The second post is
        // therefore "b", and the import has to stop inside the first test with the second not yet
        // begun.
        file.write(writeTestArchive({{first, {question(u"a"_s, u"1"_s), question(u"b"_s, u"2"_s)}},
                                     {second, {question(u"c"_s, u"3"_s)}}}));
        file.close();

        auto* import = bench.open<ImportTests>();
        import->setFileChooser(choosing(path));
        QVERIFY(click(import, u"Открыть файл…"_s));
        QTRY_COMPARE_WITH_TIMEOUT(shown(import, u"idClash"_s),
                                  u"id «t_a» уже занят; тест получит id «t_a_2»"_s, eventWaitMs);
        auto* newId = import->findChild<QLineEdit*>(u"newId"_s);
        QCOMPARE(newId->accessibleName(), u"Новый id для теста «первый»"_s);
        // The proposed "t_a_2" is replaced by "t_b", which is free on the server but belongs to
        // the other test in the file. A new id has to differ from both, so the import is disabled.
        newId->clear();
        formProbe::type(newId, u"t_b"_s);
        QCOMPARE(shown(import, u"idClash"_s),
                 u"id «t_b» в файле уже у другого теста: введите другой id"_s);
        QVERIFY(!pushButton(import, u"Импортировать"_s)->isEnabled());
        // The field is not cleared this time, so the "2" is added to "t_b" and the id becomes
        // "t_b2", which the posts below have to carry.
        formProbe::type(newId, u"2"_s);

        QVERIFY(click(import, u"Импортировать"_s));
        QTRY_VERIFY_WITH_TIMEOUT(pushButton(import, u"Продолжить"_s), eventWaitMs);
        QCOMPARE(shown(import, u"importMessage"_s),
                 u"Импорт остановлен. Вопрос «b» не добавлен: сервер не ответил. Нажмите "
                 u"«Продолжить», чтобы продолжить с этого места."_s);
        // The position shown is the question that failed, not the last one confirmed, so the user
        // sees where the import will go on.
        QCOMPARE(shown(import, u"importProgressText"_s), u"тест 1 из 2, вопрос 2 из 2"_s);
        QVERIFY(click(import, u"Продолжить"_s));
        QTRY_COMPARE_WITH_TIMEOUT(shown(import, u"importMessage"_s),
                                  u"Импортировано: 2 теста, 3 вопроса."_s, eventWaitMs);
        QVERIFY(bench.quiet());

        const auto testBody = [](const Test& test) {
            return formProbe::formBody({{"testName", test.testName},
                                        {"tableName", test.tableName},
                                        {"author", test.author},
                                        {"score2", test.score2},
                                        {"score3", test.score3},
                                        {"score4", test.score4},
                                        {"score5", test.score5},
                                        {"class", test.classNumber}});
        };
        Test renamed = first;
        renamed.tableName = u"t_b2"_s;
        // Each test is posted once: going on after the stop does not create "t_b2" again. Its new
        // id is the only thing that differs from the test in the file.
        QCOMPARE(bench.bodies("/postTest.php"),
                 (QList<QByteArray>{testBody(renamed), testBody(second)}));
        // Question "b" was stored although its answer was lost, so going on must find it on the
        // server and send only "c". The first two carry the new id and the last keeps "t_b".
        QCOMPARE(bench.bodies("/postQuestion.php"),
                 (QList<QByteArray>{questionBody(u"a"_s, u"wr"_s, {}, u"1"_s, u"1"_s, u"t_b2"_s),
                                    questionBody(u"b"_s, u"wr"_s, {}, u"2"_s, u"1"_s, u"t_b2"_s),
                                    questionBody(u"c"_s, u"wr"_s, {}, u"3"_s, u"1"_s, u"t_b"_s)}));
        QCOMPARE(bench.server.questions(u"t_b2"_s).size(), 2);
    }
};

// Creates the QApplication that the widgets need and runs the slots as cases. The class is
// declared in a .cpp file, so its moc output has to be included after it for Q_OBJECT to link.
QTEST_MAIN(BulkTransferTest)
#include "test_bulk_transfer.moc"
