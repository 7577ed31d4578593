#include "run.h"

#include "account_commands.h"
#include "backup.h"
#include "command_line.h"
#include "console.h"
#include "demo_data.h"
#include "grades_csv.h"
#include "history_commands.h"
#include "http_server.h"
#include "log_text.h"
#include "security_log.h"
#include "server_shared.h"
#include "server_threads.h"
#include "sitting_commands.h"
#include "storage.h"
#include "tls_files.h"
#include "zachet_version.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTcpServer>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

int stopPipe[2] = {-1, -1};

void onStopSignal(int) {
    const char byte = 1;
    // Only an async-signal-safe write here; the event loop reads the byte and quits.
    [[maybe_unused]] const auto written = ::write(stopPipe[1], &byte, 1);
}

bool stopOnSignals(QObject* context) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, stopPipe) != 0)
        return false;
    auto* notifier = new QSocketNotifier(stopPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context,
                     [] { QCoreApplication::quit(); });
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return sigaction(SIGINT, &action, nullptr) == 0 && sigaction(SIGTERM, &action, nullptr) == 0;
}

// The soft limit of open files (often 1 024) up to the hard one, so that the cap on connections,
// taken from it, leaves room for a school's worth of them; the limit stays as it was on failure.
void raiseOpenFileLimit() {
    rlimit limit = {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max)
        return;
    // An unlimited hard limit is not a value Linux takes for open files; the cap needs no more.
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? rlim_t(1) << 16 : limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

QString defaultDatabasePath() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(folder);
    return folder + u"/zachet.sqlite"_s;
}

int importGrades(Storage& storage, const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return refuse(u"cannot read %1: %2"_s.arg(fileName, file.errorString()));
    QString error;
    const std::optional<QList<GradeRow>> rows = parseGradesCsv(file.readAll(), &error);
    if (!rows)
        return refuse(u"%1: %2; nothing imported"_s.arg(fileName, error));
    if (storage.appendGrades(*rows) != Storage::Change::Done)
        return refuse(
            u"storing the grade rows failed: %1; nothing imported"_s.arg(storage.lastError()));
    printLine(stdout, u"imported %1 grade rows"_s.arg(rows->size()));
    return 0;
}

int backUpInto(Storage& storage, const QString& location, const ServerOptions& options) {
    QString error;
    const std::optional<QString> copy = backUp(storage, location, options.backupFolder, &error);
    if (!copy)
        return refuse(u"backup failed: "_s + error);
    printLine(stdout, u"backed up into "_s + *copy);
    if (options.keepBackups > 0 &&
        !keepNewestBackups(options.backupFolder, options.keepBackups, &error))
        return refuse(error);
    return 0;
}

QString hostText(const ListenAddress& address) {
    const QString host = address.host.toString();
    return address.host.protocol() == QAbstractSocket::IPv6Protocol ? u'[' + host + u']' : host;
}

// Only there is a server without accounts as closed as the machine it runs on.
bool onLoopbackOnly(const QHostAddress& host) {
    return host == QHostAddress(QHostAddress::LocalHost) ||
           host == QHostAddress(QHostAddress::LocalHostIPv6);
}

// For the tests alone: ZACHET_TEST_LOGIN_HOLD_MS shortens the hold that follows too many failed
// logins, so that a test can wait for its end.
ThrottleLimits throttleLimits() {
    ThrottleLimits limits;
    bool ok = false;
    const qint64 shortened = qEnvironmentVariableIntValue("ZACHET_TEST_LOGIN_HOLD_MS", &ok);
    if (ok && shortened > 0)
        limits.holdMs = shortened;
    return limits;
}

// For the tests alone: ZACHET_TEST_VERIFIED_MS shortens how long verified credentials are taken
// without hashing them again, so that a test can see a changed password take effect.
qint64 verifiedForMs(qint64 otherwise) {
    bool ok = false;
    const qint64 shortened = qEnvironmentVariableIntValue("ZACHET_TEST_VERIFIED_MS", &ok);
    return ok && shortened > 0 ? shortened : otherwise;
}

// Refuses to serve everyone on an address a school's network reaches, unless asked to; the policy
// of the server otherwise.
std::optional<LoginPolicy> loginPolicy(const ServerOptions& options, Storage& storage,
                                       const QString& databasePath, int* exitStatus) {
    LoginPolicy policy;
    policy.throttle = throttleLimits();
    policy.verifiedForMs = verifiedForMs(policy.verifiedForMs);
    policy.directory = options.directory;
    policy.trustedProxies = options.trustedProxies;
    const bool loopback = onLoopbackOnly(options.listen.host);
    // A directory's users are accounts too, which the database does not count.
    const bool directory = options.directory.enabled();
    policy.openWithoutAccounts = (loopback || options.allowAnonymous) && !directory;
    policy.refusePlainCredentials =
        !loopback && options.tlsCertificate.isEmpty() && !options.allowPlainLogin;
    if (loopback || directory)
        return policy;
    if (options.allowAnonymous) {
        printLine(stderr, u"zachet-server: warning: --allow-anonymous: while no account exists, "
                          u"anyone who reaches %1 reads and changes every test and grade"_s.arg(
                              hostText(options.listen)));
        return policy;
    }
    const std::optional<qint64> accounts = storage.accountCount();
    if (!accounts) {
        *exitStatus = refuse(u"cannot read the accounts: "_s + storage.lastError());
        return std::nullopt;
    }
    if (*accounts == 0) {
        *exitStatus = refuse(
            u"no account exists, so %1 would serve anyone who reaches it; add a teacher first: "
            u"zachet-server --db %2 --add-user NAME"_s.arg(hostText(options.listen),
                                                           Storage::displayName(databasePath)));
        return std::nullopt;
    }
    return policy;
}

// What a command that changed accounts, tests or copies did, for the security log; nothing for the
// others.
QString commandEvent(const ServerOptions& options) {
    using Mode = ServerOptions::Mode;
    switch (options.mode) {
    case Mode::AddUser:
        return u"added the account %1 (%2)"_s.arg(quotedForLog(options.userName), options.role);
    case Mode::RemoveUser:
        return u"removed the account %1"_s.arg(quotedForLog(options.userName));
    case Mode::SetPassword:
        return u"changed the password of %1"_s.arg(quotedForLog(options.userName));
    case Mode::SetRole:
        return u"gave %1 the role %2"_s.arg(quotedForLog(options.userName), options.role);
    case Mode::SetOwner:
        return u"gave the test %1 to %2"_s.arg(quotedForLog(options.tableName),
                                               quotedForLog(options.userName));
    case Mode::RestoreTest:
        return u"restored the test %1"_s.arg(quotedForLog(options.tableName));
    case Mode::Backup:
        return u"backed up the database into %1"_s.arg(logValue(options.backupFolder));
    default:
        return {};
    }
}

// Runs a command of the command line, and tells the security log of a change it made.
int runCommand(Storage& storage, const QString& path, const ServerOptions& options) {
    int status = 0;
    if (options.mode == ServerOptions::Mode::Backup)
        status = backUpInto(storage, path, options);
    else if (options.mode == ServerOptions::Mode::History ||
             options.mode == ServerOptions::Mode::RestoreTest)
        status = runHistoryCommand(storage, options);
    else if (options.mode == ServerOptions::Mode::OpenTest ||
             options.mode == ServerOptions::Mode::CloseTest ||
             options.mode == ServerOptions::Mode::ListSittings)
        status = runSittingCommand(storage, options);
    else
        status = runAccountCommand(storage, options);
    if (const QString event = commandEvent(options); status == 0 && !event.isEmpty())
        writeSecurityLine(u"%1 by %2 on the command line"_s.arg(event, quotedForLog(localUser())));
    return status;
}

void logLine(const QString& line) {
    printLine(stderr, line);
}

bool watchStopSignals(QCoreApplication& app, const ListenAddress& listen, quint16 port) {
    if (!stopOnSignals(&app))
        return false;
    printLine(stdout, u"listening on %1:%2"_s.arg(hostText(listen)).arg(port));
    return true;
}

// Several threads accept on one socket, which is bound here once: a second server on the same
// port is refused as with one thread, and the kernel hands each connection to the thread whose
// accept() comes first, so that a thread busy with a long request takes none meanwhile.
int serveOnThreads(QCoreApplication& app, const ServerOptions& options, const QString& path,
                   const LoginPolicy& policy, const std::optional<QSslConfiguration>& tls) {
    QTcpServer listener;
    listener.setListenBacklogSize(256);
    if (!listener.listen(options.listen.host, options.listen.port))
        return refuse(u"cannot listen on %1:%2: %3"_s.arg(hostText(options.listen))
                          .arg(options.listen.port)
                          .arg(listener.errorString()));
    // The threads' listeners accept; this one only holds the socket.
    listener.pauseAccepting();
    auto shared = std::make_shared<ServerShared>(policy);
    shared->connections = std::make_shared<ConnectionCap>(0);
    ServerThreads threads({.databaseLocation = path,
                           .log = logLine,
                           .securityLog = writeSecurityLine,
                           .policy = policy,
                           .tls = tls,
                           .shared = shared});
    QString error;
    if (!threads.start(options.threads, listener.socketDescriptor(), &error))
        return refuse(error);
    if (!watchStopSignals(app, options.listen, listener.serverPort()))
        return refuse(u"cannot watch for stop signals"_s);
    return app.exec();
}

} // namespace

int runZachetServer(int argc, char** argv) {
    raiseOpenFileLimit();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"zachet-server"_s);
    QCoreApplication::setApplicationVersion(QStringLiteral(ZACHET_VERSION));

    QString error;
    const std::optional<ServerOptions> options =
        parseCommandLine(QCoreApplication::arguments(), &error);
    if (!options)
        return refuse(error + u" (see --help)"_s);
    if (options->mode == ServerOptions::Mode::Help) {
        std::fputs(qPrintable(options->helpText), stdout);
        return 0;
    }
    if (options->mode == ServerOptions::Mode::Version) {
        printLine(stdout, u"zachet-server "_s + QCoreApplication::applicationVersion());
        return 0;
    }

    const QString path =
        options->databasePath.isEmpty() ? defaultDatabasePath() : options->databasePath;
    const std::unique_ptr<Storage> storage = Storage::open(path, &error);
    if (!storage)
        return refuse(u"cannot open database %1: %2"_s.arg(Storage::displayName(path), error));
    if (options->demo && !fillDemoData(*storage, &error))
        return refuse(u"cannot store the demonstration data: "_s + error);
    if (!options->importGradesFile.isEmpty())
        return importGrades(*storage, options->importGradesFile);
    if (options->mode != ServerOptions::Mode::Serve)
        return runCommand(*storage, path, *options);

    int exitStatus = 0;
    const std::optional<LoginPolicy> policy = loginPolicy(*options, *storage, path, &exitStatus);
    if (!policy)
        return exitStatus;
    std::optional<QSslConfiguration> tls;
    if (!options->tlsCertificate.isEmpty() &&
        !(options->plainOnLoopback && onLoopbackOnly(options->listen.host))) {
        tls = loadTlsFiles(options->tlsCertificate, options->tlsKey, &error);
        if (!tls)
            return refuse(error);
    }
    if (options->threads > 1)
        return serveOnThreads(app, *options, path, *policy, tls);
    ZachetServer server(*storage, logLine, *policy);
    server.setSecurityLog(writeSecurityLine);
    const quint16 port = server.listen(options->listen.host, options->listen.port, &error, {},
                                       tls ? &*tls : nullptr);
    if (port == 0)
        return refuse(u"cannot listen on %1:%2: %3"_s.arg(hostText(options->listen))
                          .arg(options->listen.port)
                          .arg(error));
    if (!watchStopSignals(app, options->listen, port))
        return refuse(u"cannot watch for stop signals"_s);
    return app.exec();
}
