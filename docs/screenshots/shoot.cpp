// Takes the README's pictures: opens the client offscreen on a server that
// holds the demo data, walks through the screens and saves each one as PNG.
#include "main_app.h"
#include "screen_stack.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QLabel>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

bool save(QWidget& window, const QString& dir, const QString& name)
{
    const QString path = QDir(dir).filePath(name + u".png"_s);
    if (!window.grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// Waits until no label on the top screen reads a loading text.
bool settled(ScreenStack& window)
{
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

} // namespace

int main(int argc, char* argv[])
{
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
    return 0;
}
