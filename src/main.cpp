/*
 * Turns the command line into a server address and runs the window on it. The options are checked
 * first, then the address text; a failure there prints one line to standard error and returns 2
 * before a window exists.
 */
#include "main_app.h"
#include "server_address.h"
#include "zachet_config.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"zachet"_s);
    QApplication::setApplicationVersion(QString::fromUtf8(ZACHET_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(u"Tests, questions and grades of a school's testing server."_s);
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption serverOption(
        u"server"_s, u"The testing server, HOST or HOST:PORT (port 80 when none is given)."_s,
        u"HOST[:PORT]"_s, QString::fromUtf8(ZACHET_DEFAULT_SERVER));
    parser.addOption(serverOption);
    // parse() hands its errors back, where process() would exit by itself, so the exit code here
    // is 2.
    if (!parser.parse(app.arguments())) {
        std::fprintf(stderr, "zachet: %s\n", qPrintable(parser.errorText()));
        return 2;
    }
    // showHelp() and showVersion() end the process, so `--help extra` prints the help and never
    // reaches the argument check.
    if (parser.isSet(u"help"_s))
        parser.showHelp(0);
    if (parser.isSet(u"version"_s))
        parser.showVersion();
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "zachet: unexpected argument \"%s\"\n", qPrintable(parser.positionalArguments().first()));
        return 2;
    }

    // The built-in default takes the same path as a typed address.
    const auto server = parseServerAddress(parser.value(serverOption));
    if (const auto* problem = std::get_if<QString>(&server)) {
        std::fprintf(stderr, "zachet: --server: %s\n", qPrintable(*problem));
        return 2;
    }

    MyApp root(std::get<ServerAddress>(server));
    root.show();
    return app.exec();
}
