// Takes the README's pictures: opens the client offscreen on a server that
// holds the demo data, walks through the screens and saves each one as PNG.
#include "bloc.h"
#include "cards/widgets.h"
#include "connection_dialog.h"
#include "forms/add_question.h"
#include "forms/add_test.h"
#include "forms/edit_test.h"
#include "lists/lazy_list.h"
#include "main_app.h"
#include "print/print_test.h"
#include "screen_stack.h"
#include "screens/home_page.h"
#include "screens/import_questions.h"
#include "screens/pupil_answers.h"
#include "screens/pupil_grades.h"
#include "screens/pupil_preview.h"
#include "screens/question_results.h"
#include "screens/question_search.h"
#include "screens/statistics.h"
#include "screens/test_questions.h"
#include "screens/tests_page.h"
#include "server_settings.h"
#include "undo_bar.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCommandLineParser>
#include <QDir>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

bool save(QWidget& window, const QString& dir, const QString& name) {
    const QString path = QDir(dir).filePath(name + u".png"_s);
    if (!window.grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// Waits until no label on the top screen reads a loading text.
bool settled(ScreenStack& window) {
    return QTest::qWaitFor(
        [&] {
            for (auto* label : window.currentWidget()->findChildren<QLabel*>()) {
                if (label->isVisible() && label->text().startsWith(u"Загрузка"_s))
                    return false;
            }
            return true;
        },
        10000);
}

// The tests screen with the demo tests, then the questions screen of one of them,
// opened by a tap on its card as a person would.
bool shootTestsAndQuestions(ScreenStack& window, const QString& dir) {
    auto* tests = new TestsPage;
    window.push(tests);
    if (!settled(window) || !save(window, dir, u"tests"_s))
        return false;

    Card* capitals = nullptr;
    for (auto* body : tests->findChildren<Card*>()) {
        for (auto* label : body->findChildren<QLabel*>()) {
            if (label->text() == u"Тест: столицы европы"_s)
                capitals = body;
        }
    }
    if (!capitals) {
        std::fprintf(stderr, "no demo test to open\n");
        return false;
    }
    QTest::mouseClick(capitals, Qt::LeftButton);
    const bool opened = QTest::qWaitFor(
        [&] { return qobject_cast<TestQuestions*>(window.top()) != nullptr; }, 10000);
    // Its cards split the width in parts; a wider window lets their lines be read whole.
    const QSize size = window.size();
    window.resize(720, size.height());
    const bool saved = opened && settled(window) && save(window, dir, u"questions"_s);
    window.resize(size);
    while (window.count() > 1)
        window.pop();
    return saved;
}

// The row of the list whose card reads `text`, or -1.
qsizetype rowReading(const LazyList* list, const QString& text) {
    for (qsizetype row = 0; row < list->rowCount(); ++row) {
        if (const QWidget* card = list->liveCard(row)) {
            for (const QLabel* label : card->findChildren<QLabel*>()) {
                if (label->text() == text)
                    return row;
            }
        }
    }
    return -1;
}

// The tests and the questions of one test at a desktop's width, the tests' cards side by side
// and a question whole beside its list, then at a phone's width.
bool shootListWidths(ScreenStack& window, const QString& dir) {
    const QSize size = window.size();
    bool saved = true;
    for (const QSize at : {QSize(1600, 1000), QSize(480, 800)}) {
        const QString width = QString::number(at.width());
        window.resize(at);
        auto* tests = new TestsPage;
        window.push(tests);
        auto* list = tests->findChild<LazyList*>(u"testList"_s);
        saved = saved && settled(window) &&
                QTest::qWaitFor([&] { return list->rowCount() > 0 && list->liveCard(0); }, 10000) &&
                save(window, dir, u"tests_"_s + width);
        const qsizetype capitals = rowReading(list, u"Тест: столицы европы"_s);
        saved = saved && list->focusRow(capitals);
        if (saved)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        saved = saved &&
                QTest::qWaitFor(
                    [&] { return qobject_cast<TestQuestions*>(window.top()) != nullptr; }, 10000) &&
                settled(window);
        if (saved) {
            auto* questions = window.top()->findChild<LazyList*>(u"questionList"_s);
            saved = QTest::qWaitFor([&] { return questions->focusRow(2); }, 10000);
            QApplication::processEvents();
            saved = saved && save(window, dir, u"questions_"_s + width);
        }
        while (window.count() > 1)
            window.pop();
    }
    window.resize(size);
    return saved;
}

// An item of the grades screen's "Ещё" menu or of its submenus, by its text.
QAction* moreAction(HomePage* home, const QString& text) {
    QList<QMenu*> menus{home->trailingButton()->menu()};
    while (!menus.isEmpty()) {
        for (QAction* action : menus.takeFirst()->actions()) {
            if (action->text() == text)
                return action;
            if (action->menu())
                menus.append(action->menu());
        }
    }
    std::fprintf(stderr, "no menu item %s\n", qPrintable(text));
    std::exit(1);
}

// The grades filtered to one class as typed, then the statistics of all the grades.
// Every grade of the first card's pupil, opened by Enter on the card.
bool shootPupil(ScreenStack& window, const QString& dir) {
    auto* list = window.widget(0)->findChild<LazyList*>(u"gradeList"_s);
    if (!list || !list->focusRow(0))
        return false;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QApplication::processEvents();
    const bool saved =
        qobject_cast<PupilGrades*>(window.top()) && save(window, dir, u"pupil_grades"_s);
    window.pop();
    return saved;
}

// The grades as a table in a desktop's window, «Вид» chosen from the keyboard; back to cards.
bool shootGradeTable(ScreenStack& window, const QString& dir) {
    auto* home = qobject_cast<HomePage*>(window.widget(0));
    auto* choice = home->findChild<QComboBox*>(u"gradeViewChoice"_s);
    const QSize size = window.size();
    window.resize(1600, 1000);
    QApplication::processEvents();
    QTest::keyClick(choice, Qt::Key_Down);
    QApplication::processEvents();
    const bool saved = home->findChild<QTableView*>(u"gradeTable"_s)->isVisible() &&
                       save(window, dir, u"grades_table_1600"_s);
    QTest::keyClick(choice, Qt::Key_Up);
    window.resize(size);
    QApplication::processEvents();
    return saved;
}

bool shootGradeTools(ScreenStack& window, const QString& dir) {
    auto* home = qobject_cast<HomePage*>(window.widget(0));
    moreAction(home, u"Фильтр"_s)->trigger();
    auto* filter = home->findChild<QLineEdit*>(u"gradeFilter"_s);
    filter->setText(u"5а"_s);
    QApplication::processEvents();
    if (!save(window, dir, u"grades_filtered"_s))
        return false;
    filter->clear();
    moreAction(home, u"Фильтр"_s)->trigger();
    QTest::keyClick(filter, Qt::Key_Escape);

    moreAction(home, u"Статистика"_s)->trigger();
    // At a phone's width, the tables narrowed to it; then the table and the chart side by side,
    // which read better in a wider window.
    const QSize size = window.size();
    window.resize(480, size.height());
    QApplication::processEvents();
    bool saved = qobject_cast<GradeStatisticsScreen*>(window.top()) &&
                 save(window, dir, u"statistics_480"_s);
    window.resize(720, size.height());
    QApplication::processEvents();
    saved = saved && save(window, dir, u"statistics"_s);
    window.resize(size);
    window.pop();
    return saved && shootPupil(window, dir) && shootGradeTable(window, dir);
}

// Fills the inputs of a form, each found by the label of its row.
void fillIn(QWidget* form, const QList<std::pair<QString, QString>>& rows) {
    for (const auto& [label, text] : rows) {
        for (auto* input : form->findChildren<QLineEdit*>()) {
            if (input->accessibleName() == label)
                input->setText(text);
        }
    }
}

// The add-test form after an "ОК" with half of it filled in, showing the messages of the rest.
bool shootAddTest(ScreenStack& window, const QString& dir) {
    auto* form = new AddTest;
    window.push(form);
    fillIn(form, {{u"Название теста"_s, u"Дроби"_s},
                  {u"id теста"_s, u"drobi_5"_s},
                  {u"Автор"_s, u"Иванова Е. П."_s},
                  {u"Баллов на двойку"_s, u"5"_s}});
    form->floatingButton()->click();
    QApplication::processEvents();
    const bool saved = save(window, dir, u"add_test"_s);
    window.pop();
    return saved;
}

// The add-question form filled in for a question with a choice of answers.
bool shootAddQuestion(ScreenStack& window, const QString& dir) {
    auto* form = new AddQuestion;
    window.push(form);
    auto* types = form->findChild<QComboBox*>();
    types->setCurrentIndex(types->findText(u"Выбор ответа"_s));
    fillIn(form, {{u"Вопрос"_s, u"Сколько будет 2 + 2?"_s},
                  {u"Варианты ответа"_s, u"3, 4, 5"_s},
                  {u"Верный ответ"_s, u"4"_s},
                  {u"Баллы"_s, u"1"_s}});
    QApplication::processEvents();
    const bool saved = save(window, dir, u"add_question"_s);
    window.pop();
    return saved;
}

// The tests screen opened on its own, with the demo tests shown.
TestsPage* testsShown(ScreenStack& window) {
    auto* tests = new TestsPage;
    window.push(tests);
    return settled(window) ? tests : nullptr;
}

// The body of the card that shows this test, or none.
Card* cardOfTest(QWidget* screen, const QString& name) {
    for (auto* body : screen->findChildren<Card*>()) {
        for (auto* label : body->findChildren<QLabel*>()) {
            if (label->text() == u"Тест: "_s + name)
                return body;
        }
    }
    return nullptr;
}

// A test card's menu as Shift+F10 opens it; the menu is a window of its own, drawn in place.
bool shootCardMenu(ScreenStack& window, const QString& dir) {
    TestsPage* tests = testsShown(window);
    Card* card = tests ? cardOfTest(tests, u"столицы европы"_s) : nullptr;
    if (!card) {
        std::fprintf(stderr, "no demo test for the card menu\n");
        return false;
    }
    card->setFocus();
    QTest::keyClick(card, Qt::Key_F10, Qt::ShiftModifier);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    bool saved = false;
    if (menu) {
        QPixmap shot = window.grab();
        QPainter painter(&shot);
        painter.drawPixmap(menu->mapToGlobal(QPoint(0, 0)) - window.mapToGlobal(QPoint(0, 0)),
                           menu->grab());
        painter.end();
        const QString path = QDir(dir).filePath(u"card_menu.png"_s);
        saved = shot.save(path);
        std::printf("%s\n", qPrintable(path));
        menu->close();
    }
    window.pop();
    return saved;
}

// «Изменить тест» of a demo test, opened with F2 on its card.
bool shootEditTest(ScreenStack& window, const QString& dir) {
    TestsPage* tests = testsShown(window);
    Card* card = tests ? cardOfTest(tests, u"столицы европы"_s) : nullptr;
    if (!card)
        return false;
    card->setFocus();
    QTest::keyClick(card, Qt::Key_F2);
    QApplication::processEvents();
    const bool saved = qobject_cast<EditTest*>(window.top()) && save(window, dir, u"edit_test"_s);
    while (window.count() > 1)
        window.pop();
    return saved;
}

// The edit form of a demo question, opened with F2 on its card.
bool shootEditQuestion(ScreenStack& window, const QString& dir) {
    TestsPage* tests = testsShown(window);
    Card* card = tests ? cardOfTest(tests, u"столицы европы"_s) : nullptr;
    if (!card)
        return false;
    QTest::mouseClick(card, Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return qobject_cast<TestQuestions*>(window.top()) != nullptr; },
                         10000) ||
        !settled(window))
        return false;
    auto* question = window.top()->findChildren<Card*>().value(1);
    if (!question)
        return false;
    question->setFocus();
    QTest::keyClick(question, Qt::Key_F2);
    QApplication::processEvents();
    const bool saved =
        qobject_cast<AddQuestion*>(window.top()) && save(window, dir, u"edit_question"_s);
    while (window.count() > 1)
        window.pop();
    return saved;
}

// The bar a deleted test leaves, then the undo that brings the test back.
bool shootUndoBar(ScreenStack& window, const QString& dir) {
    TestsPage* tests = testsShown(window);
    Card* card = tests ? cardOfTest(tests, u"части речи"_s) : nullptr;
    if (!card) {
        std::fprintf(stderr, "no demo test to delete\n");
        return false;
    }
    card->setFocus();
    QTest::keyClick(card, Qt::Key_Delete);
    auto* bar = tests->findChild<UndoBar*>();
    const bool shown = QTest::qWaitFor([&] { return bar->isVisible(); }, 10000) &&
                       QTest::qWaitFor([&] { return !cardOfTest(tests, u"части речи"_s); }, 10000);
    const bool saved = shown && save(window, dir, u"undo_bar"_s);
    // The offscreen platform leaves no window active after the card menu's popup, and a
    // shortcut acts only in the active window.
    window.activateWindow();
    const bool active = QTest::qWaitForWindowActive(&window);
    QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
    const bool back = QTest::qWaitFor([&] { return cardOfTest(tests, u"части речи"_s); }, 10000);
    window.pop();
    return saved && active && back;
}

// The import screen with pasted GIFT: a card for each kind, a warning and a problem by line.
bool shootImportQuestions(ScreenStack& window, AppLogic& logic, const QString& dir) {
    logic.setCurrentTestData(
        Test{.testName = u"столицы европы"_s, .tableName = u"geo_capitals_5a"_s});
    auto* import = new ImportQuestions;
    window.push(import);
    import->setText(u"::Италия:: Выберите столицу Италии {~Милан =Рим ~Неаполь}\n\n"
                    u"Столица Франции? {=Париж =Paris}\n\n"
                    u"Соотнесите страну и столицу {=Германия -> Берлин =Испания -> Мадрид}\n\n"
                    u"Земля круглая. {T}\n"_s);
    const QSize size = window.size();
    window.resize(720, 900);
    const auto previewShown = [&] {
        const QList<Card*> cards = import->findChildren<Card*>();
        return cards.size() == 3 && std::ranges::all_of(cards, &QWidget::isVisible);
    };
    const bool shown = QTest::qWaitFor(previewShown, 10000);
    if (!shown)
        std::fprintf(stderr, "import preview: %d cards\n",
                     int(import->findChildren<Card*>().size()));
    const bool saved = shown && save(window, dir, u"import_questions"_s);
    window.resize(size);
    window.pop();
    return saved;
}

} // namespace

// The first page of a PDF the client wrote, as the PNG `name` (pdftoppm, poppler-utils).
bool savePage(const QString& pdf, const QString& dir, const QString& name) {
    QProcess render;
    render.start(u"pdftoppm"_s, {u"-png"_s, u"-r"_s, u"60"_s, u"-f"_s, u"1"_s, u"-l"_s, u"1"_s,
                                 u"-singlefile"_s, pdf, QDir(dir).filePath(name)});
    if (!render.waitForFinished(30000) || render.exitCode() != 0) {
        std::fprintf(stderr, "pdftoppm cannot render %s\n", qPrintable(pdf));
        return false;
    }
    std::printf("%s\n", qPrintable(QDir(dir).filePath(name + u".png"_s)));
    return true;
}

// Pages of the PDFs the client writes: a demo test's sheet in its second variant and that
// variant's key, and the report of the statistics screen.
bool shootPapers(ScreenStack& window, const QString& dir) {
    QTemporaryDir pdfs;
    const auto chooser = [&](const QString& name) {
        return [path = pdfs.filePath(name)](QWidget*, const QString&, const QString&,
                                            const QString&) { return path; };
    };
    auto* home = qobject_cast<HomePage*>(window.widget(0));
    moreAction(home, u"Статистика"_s)->trigger();
    auto* statistics = qobject_cast<GradeStatisticsScreen*>(window.top());
    if (!statistics)
        return false;
    statistics->setFileChooser(chooser(u"report.pdf"_s));
    statistics->saveReport();
    window.pop();
    if (!savePage(pdfs.filePath(u"report.pdf"_s), dir, u"report"_s))
        return false;

    const Test capitals{
        u"столицы европы"_s,        u"geo_capitals_5a"_s, u"6"_s, u"5"_s, u"3"_s, u"0"_s, u"5А"_s,
        u"иванова мария петровна"_s};
    auto* print = new PrintTest(capitals);
    window.push(print);
    if (!QTest::qWaitFor(
            [&] {
                return print->findChild<QSpinBox*>()->isEnabled() &&
                       print->findChildren<QPushButton*>().last()->isEnabled();
            },
            10000))
        return false;
    print->findChild<QSpinBox*>()->setValue(2);
    const QList<QCheckBox*> parts = print->findChildren<QCheckBox*>(); // sheet, answer sheet, key
    const auto only = [&](int part, const QString& name) {
        for (int i = 0; i < parts.size(); ++i)
            parts.at(i)->setChecked(i == part);
        print->setFileChooser(chooser(name + u".pdf"_s));
        print->savePdf();
        return savePage(pdfs.filePath(name + u".pdf"_s), dir, name);
    };
    const bool saved = only(0, u"test_sheet"_s) && only(2, u"answer_key"_s);
    window.pop();
    return saved;
}

// Finding and reading: the tests filtered by an author, a search of their questions, a question
// whole beside the list on a wide window, and its test as a pupil sees it, the first answer
// checked.
bool shootFindingAndReading(ScreenStack& window, const QString& dir) {
    auto* tests = new TestsPage;
    window.push(tests);
    auto* list = tests->findChild<LazyList*>();
    if (!settled(window) || !list->focusRow(0))
        return false;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
    tests->findChild<QLineEdit*>(u"testFilter"_s)->setText(u"иванова"_s);
    QApplication::processEvents();
    if (!save(window, dir, u"tests_filtered"_s))
        return false;

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F,
                    Qt::ControlModifier | Qt::ShiftModifier);
    auto* search = qobject_cast<QuestionSearch*>(window.top());
    if (!search)
        return false;
    search->findChild<QLineEdit*>(u"questionSearch"_s)->setText(u"тайга"_s);
    auto* progress = search->findChild<QProgressBar*>();
    if (!QTest::qWaitFor([&] { return progress->value() == progress->maximum(); }, 10000) ||
        !save(window, dir, u"question_search"_s))
        return false;
    window.pop();

    tests->findChild<QLineEdit*>(u"testFilter"_s)->setText(u"столицы"_s);
    QApplication::processEvents();
    list->focusRow(0);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    if (!QTest::qWaitFor([&] { return qobject_cast<TestQuestions*>(window.top()) != nullptr; },
                         10000) ||
        !settled(window))
        return false;
    auto* questions = window.top();
    const QSize size = window.size();
    window.resize(1000, size.height());
    auto* cards = questions->findChild<LazyList*>(u"questionList"_s);
    const bool focused = QTest::qWaitFor([&] { return cards->focusRow(2); }, 10000);
    QApplication::processEvents();
    bool saved = focused && save(window, dir, u"question_panel"_s);
    window.resize(size);

    for (QAction* action : questions->findChild<QToolButton*>(u"moreButton"_s)->menu()->actions()) {
        if (action->text() == u"Просмотр как ученик"_s)
            action->trigger();
    }
    if (saved && qobject_cast<PupilPreview*>(window.top())) {
        if (auto* answer = window.top()->findChild<QLineEdit*>())
            answer->setText(u"Париж"_s);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QApplication::processEvents();
        saved = save(window, dir, u"pupil_preview"_s);
    } else {
        saved = false;
    }
    while (window.count() > 1)
        window.pop();
    return saved;
}

// A POST of JSON or of a form to the server, its answer as JSON; an empty object when none came.
QJsonObject posted(const QString& server, const QString& path, const QByteArray& body,
                   const QByteArray& type) {
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(u"http://"_s + server + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, type);
    QNetworkReply* reply = network.post(request, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    const QJsonDocument answer = QJsonDocument::fromJson(reply->readAll());
    reply->deleteLater();
    return answer.isArray() ? answer.array().first().toObject() : answer.object();
}

QJsonObject pupilPost(const QString& server, const QString& path, const QJsonObject& body) {
    return posted(server, u"/zachet/v1/pupil/"_s + path,
                  QJsonDocument(body).toJson(QJsonDocument::Compact), "application/json");
}

// Six pupils of 5А sit «столицы европы» through the pupils' page's requests: each gives the
// capital of France, of Italy and the matching right or not, by the letters of their pattern.
bool sitCapitals(const QString& server) {
    const QJsonObject sitting =
        posted(server, u"/zachet/v1/sittings/open"_s, "tableName=geo_capitals_5a",
               "application/x-www-form-urlencoded");
    const QString code = sitting.value(u"code"_s).toString();
    if (code.isEmpty())
        return false;
    // The choice is right only among the weaker (its key to check), the capital of France
    // nearly never.
    const QList<std::pair<QString, QString>> pupils = {
        {u"Белов Артём"_s, u"--+"_s}, {u"Громова Ира"_s, u"--+"_s}, {u"Дёмин Олег"_s, u"+-+"_s},
        {u"Жукова Лиза"_s, u"-+-"_s}, {u"Зайцев Пётр"_s, u"-+-"_s}, {u"Ильина Катя"_s, u"---"_s},
    };
    const auto strings = [](const QStringList& list) { return QJsonArray::fromStringList(list); };
    for (const auto& [name, pattern] : pupils) {
        const QJsonObject attempt = pupilPost(
            server, u"start"_s, {{u"code"_s, code}, {u"name"_s, name}, {u"class"_s, u"5А"_s}});
        const QJsonArray questions = attempt.value(u"questions"_s).toArray();
        if (questions.size() != 3)
            return false;
        const QList<QJsonObject> given = {
            {{u"typed"_s, pattern.at(0) == u'+' ? u"Париж"_s : u"Лион"_s}},
            {{u"chosen"_s, strings({pattern.at(1) == u'+' ? u"Рим"_s : u"Милан"_s})}},
            {{u"matched"_s, strings(pattern.at(2) == u'+'
                                        ? QStringList{u"Берлин"_s, u"Мадрид"_s, u"Варшава"_s}
                                        : QStringList{u"Мадрид"_s, u"Берлин"_s, u"Варшава"_s})}}};
        QJsonObject answers;
        for (qsizetype i = 0; i < questions.size(); ++i)
            answers.insert(QString::number(questions.at(i)[u"id"_s].toInteger()), given.at(i));
        const QJsonValue token = attempt.value(u"token"_s);
        pupilPost(server, u"answers"_s, {{u"token"_s, token}, {u"answers"_s, answers}});
        if (!pupilPost(server, u"finish"_s, {{u"token"_s, token}}).contains(u"result"_s))
            return false;
    }
    return true;
}

// The statistics of «столицы европы» once a class sat it on the server: its results per
// question, then one pupil's answers beside the key.
bool shootItemAnalysis(ScreenStack& window, const QString& server, const QString& dir) {
    if (!sitCapitals(server)) {
        std::fprintf(stderr, "the class could not sit the test\n");
        return false;
    }
    auto* home = qobject_cast<HomePage*>(window.widget(0));
    auto* list = home->findChild<LazyList*>(u"gradeList"_s);
    const int before = list->rowCount();
    QTest::keyClick(&window, Qt::Key_F5);
    if (!QTest::qWaitFor([&] { return list->rowCount() == before + 6; }, 10000)) {
        std::fprintf(stderr, "the class's grades did not come\n");
        return false;
    }
    moreAction(home, u"Фильтр"_s)->trigger();
    home->findChild<QLineEdit*>(u"gradeFilter"_s)->setText(u"столицы европы"_s);
    QApplication::processEvents();
    moreAction(home, u"Статистика"_s)->trigger();
    auto* statistics = qobject_cast<GradeStatisticsScreen*>(window.top());
    if (!statistics || !QTest::qWaitFor([&] { return statistics->questionResults(); }, 10000)) {
        std::fprintf(stderr, "no results per question\n");
        return false;
    }
    const QSize size = window.size();
    window.resize(720, 1000);
    QApplication::processEvents();
    statistics->findChild<QScrollArea*>()->ensureWidgetVisible(statistics->questionResults(), 0,
                                                               600);
    QApplication::processEvents();
    bool saved = save(window, dir, u"item_analysis"_s);
    QTableWidget* pupils = statistics->questionResults()->pupils();
    pupils->setFocus();
    pupils->setCurrentCell(1, 0);
    QTest::keyClick(pupils, Qt::Key_Return);
    QApplication::processEvents();
    saved =
        saved && qobject_cast<PupilAnswers*>(window.top()) && save(window, dir, u"pupil_answers"_s);
    window.resize(size);
    while (window.count() > 1)
        window.pop();
    return saved;
}

// «Подключение к серверу» as the first start shows it, the server checked.
bool shootConnection(const QString& server, const QString& dir) {
    QTemporaryDir home;
    QSettings stored(home.filePath(u"zachet.ini"_s), QSettings::IniFormat);
    ServerSettings settings(stored);
    ConnectionDialog dialog(settings, server);
    dialog.resize(460, dialog.sizeHint().height());
    dialog.show();
    QSignalSpy checked(&dialog, &ConnectionDialog::checked);
    dialog.check();
    return QTest::qWaitForWindowExposed(&dialog) && checked.wait(10000) &&
           save(dialog, dir, u"connection"_s);
}

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addPositionalArgument(u"server"_s, u"HOST:PORT of a server with the demo data"_s);
    parser.addPositionalArgument(u"dir"_s, u"where the pictures go"_s);
    parser.process(app);
    const QStringList args = parser.positionalArguments();
    if (args.size() != 2)
        parser.showHelp(2);
    const auto server = parseServerAddress(args.at(0));
    if (!std::holds_alternative<ServerAddress>(server))
        parser.showHelp(2);

    MyApp::loadQtTranslations(app);
    if (!shootConnection(args.at(0), args.at(1)))
        return 1;
    MyApp root(std::get<ServerAddress>(server));
    // The title bar's icons come once the first card is on screen.
    bool started = false;
    root.afterFirstCard([&started] { started = true; });
    ScreenStack& window = root.window();
    window.resize(420, 760);
    root.show();
    if (!settled(window) || !QTest::qWaitFor([&started] { return started; }, 10000) ||
        !save(window, args.at(1), u"grades"_s))
        return 1;
    if (!shootGradeTools(window, args.at(1)))
        return 1;
    if (!shootPapers(window, args.at(1)))
        return 1;
    if (!shootTestsAndQuestions(window, args.at(1)))
        return 1;
    if (!shootFindingAndReading(window, args.at(1)))
        return 1;
    if (!shootListWidths(window, args.at(1)))
        return 1;
    if (!shootAddTest(window, args.at(1)) || !shootAddQuestion(window, args.at(1)))
        return 1;
    if (!shootCardMenu(window, args.at(1)) || !shootEditTest(window, args.at(1)) ||
        !shootEditQuestion(window, args.at(1)) || !shootUndoBar(window, args.at(1)))
        return 1;
    if (!shootItemAnalysis(window, args.at(0), args.at(1)))
        return 1;
    if (!shootImportQuestions(window, root.appLogic(), args.at(1)))
        return 1;
    return 0;
}
