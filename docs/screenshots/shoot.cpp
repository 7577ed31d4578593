// Takes the README's pictures: opens the client offscreen on a server that
// holds the demo data, walks through the screens and saves each one as PNG.
#include "forms/add_question.h"
#include "forms/add_test.h"
#include "main_app.h"
#include "screen_stack.h"
#include "screens/test_questions.h"
#include "screens/tests_page.h"
#include "cards/widgets.h"

#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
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

} // namespace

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

    MyApp root(std::get<ServerAddress>(server));
    ScreenStack& window = root.window();
    window.resize(420, 760);
    root.show();
    if (!settled(window) || !save(window, args.at(1), u"grades"_s))
        return 1;
    if (!shootTestsAndQuestions(window, args.at(1)))
        return 1;
    if (!shootAddTest(window, args.at(1)) || !shootAddQuestion(window, args.at(1)))
        return 1;
    return 0;
}
