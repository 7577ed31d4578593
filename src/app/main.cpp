#include "connection_dialog.h"
#include "main_app.h"
#include "numeric_locale.h"
#include "server_address.h"
#include "server_settings.h"
#include "zachet_config.h"
#include "zachet_version.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QSettings>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

void refuse(const QString& problem) {
    std::fprintf(stderr, "zachet: %s\n", qPrintable(problem));
    std::exit(2);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication::setApplicationName(u"zachet"_s);
    QCoreApplication::setApplicationVersion(QString::fromUtf8(ZACHET_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Tests, questions and grades of a school's testing server."_s);
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption serverOption(
        u"server"_s,
        u"The testing server for this run, HOST or HOST:PORT (port 80 when none is given); "
        "without it, the server last connected to from the window."_s,
        u"HOST[:PORT]"_s);
    parser.addOption(serverOption);

    // The command line is read before any window system is touched, so a refused
    // one gets its one line on any terminal.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    if (!parser.parse(arguments))
        refuse(parser.errorText());
    if (parser.isSet(helpOption) || parser.isSet(versionOption)) {
        QCoreApplication core(argc, argv);
        if (parser.isSet(helpOption))
            parser.showHelp(0);
        parser.showVersion();
    }
    if (!parser.positionalArguments().isEmpty())
        refuse(u"unexpected argument \"%1\""_s.arg(parser.positionalArguments().first()));
    std::optional<ServerAddress> given;
    if (parser.isSet(serverOption)) {
        const auto server = parseServerAddress(parser.value(serverOption));
        if (const auto* problem = std::get_if<QString>(&server))
            refuse(u"--server: "_s + *problem);
        given = std::get<ServerAddress>(server);
    }

    // The desktop entry and the icon the package installs: a taskbar or a dock shows the window
    // under them.
    QGuiApplication::setDesktopFileName(u"zachet"_s);
    QApplication app(argc, argv);
    keepCNumericLocale(); // QApplication has just taken every category from the desktop
    QSettings stored(QSettings::IniFormat, QSettings::UserScope, u"zachet"_s, u"zachet"_s);
    ServerSettings settings(stored);
    // --server is for this run alone; otherwise the last server, or, at the first start, the one
    // the teacher picks (the compiled-in one offered, checked already).
    std::optional<ServerAddress> server = given ? given : settings.lastServer();
    // A server known already is asked for the grades first, and the rest of the start-up (Qt's
    // translations, the icon theme, the window) runs while it answers.
    if (server)
        MyApp::startFirstFetch(*server, &settings);
    // Qt's translations and the window's icon: the connection dialog needs them at once, the
    // grades screen's first card not at all, so that a known server's start has them after it.
    const auto dress = [&app] {
        QApplication::setWindowIcon(QIcon::fromTheme(u"zachet"_s));
        MyApp::loadQtTranslations(app);
    };
    const bool asked = !server;
    if (asked) {
        dress();
        server = askForServer(settings);
    }
    if (!server)
        return 0;
    MyApp root(*server, &settings);
    if (!asked)
        root.afterFirstCard(dress);
    // Test-only: the smoke test of scripts/demo runs the real client on the offscreen platform
    // and needs it to end by itself once it has drawn the grades.
    if (qEnvironmentVariableIsSet("ZACHET_QUIT_AFTER_FIRST_LIST"))
        root.quitOnceGradesDrawn();
    root.show();
    return app.exec();
}
