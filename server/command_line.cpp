#include "command_line.h"

#include <QCommandLineParser>

using namespace Qt::StringLiterals;

std::optional<ListenAddress> parseListenAddress(QStringView text) {
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon <= 0)
        return std::nullopt;
    QStringView host = text.first(colon);
    const QStringView portText = text.sliced(colon + 1);
    const bool bracketed = host.startsWith(u'[') && host.endsWith(u']');
    if (bracketed)
        host = host.sliced(1, host.size() - 2);
    bool ok = false;
    const uint port = portText.toUInt(&ok);
    // toUInt takes a leading "+" or spaces, which an address must not have.
    if (!ok || port > 65535 || portText.isEmpty() || !portText.front().isDigit())
        return std::nullopt;
    QHostAddress address;
    if (!address.setAddress(host.toString()))
        return std::nullopt;
    const bool ipv6 = address.protocol() == QAbstractSocket::IPv6Protocol;
    if (ipv6 != bracketed)
        return std::nullopt;
    return ListenAddress{address, quint16(port)};
}

std::optional<ServerOptions> parseCommandLine(const QStringList& arguments, QString* error) {
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Serves tests, questions and grades to zachet clients."_s);
    const QCommandLineOption help(QStringList{u"h"_s, u"help"_s}, u"Show this help and exit."_s);
    const QCommandLineOption version(u"version"_s, u"Show the version and exit."_s);
    const QCommandLineOption listen(
        u"listen"_s, u"Address and port to listen on (default 127.0.0.1:8080; port 0 picks one)."_s,
        u"ADDRESS:PORT"_s);
    const QCommandLineOption db(
        u"db"_s,
        u"SQLite database file (default: zachet.sqlite in the user's data folder), or a PostgreSQL "
        u"database as postgresql://USER@HOST[:PORT]/DBNAME, its password from PGPASSWORD or "
        u"~/.pgpass."_s,
        u"PATH|URI"_s);
    const QCommandLineOption demo(u"demo"_s, u"Fill an empty database with demonstration data."_s);
    const QCommandLineOption importGrades(
        u"import-grades"_s,
        u"Append the grade rows of a CSV file (user,class,testName,grade), then exit."_s,
        u"FILE.csv"_s);
    parser.addOptions({help, version, listen, db, demo, importGrades});
    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        if (error->endsWith(u'.'))
            error->chop(1);
        return std::nullopt;
    }
    if (!parser.positionalArguments().isEmpty()) {
        *error = u"unexpected argument: %1"_s.arg(parser.positionalArguments().constFirst());
        return std::nullopt;
    }
    ServerOptions options;
    options.helpText = parser.helpText();
    if (parser.isSet(help))
        options.mode = ServerOptions::Mode::Help;
    else if (parser.isSet(version))
        options.mode = ServerOptions::Mode::Version;
    if (parser.isSet(listen)) {
        const std::optional<ListenAddress> address = parseListenAddress(parser.value(listen));
        if (!address) {
            *error = u"not an address and port: %1"_s.arg(parser.value(listen));
            return std::nullopt;
        }
        options.listen = *address;
    }
    if (parser.isSet(db) && parser.value(db).isEmpty()) {
        *error = u"--db needs a file path or a postgresql:// URI"_s;
        return std::nullopt;
    }
    options.databasePath = parser.value(db);
    options.demo = parser.isSet(demo);
    options.importGradesFile = parser.value(importGrades);
    if (parser.isSet(importGrades) && options.importGradesFile.isEmpty()) {
        *error = u"--import-grades needs a file path"_s;
        return std::nullopt;
    }
    return options;
}
