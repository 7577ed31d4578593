/*
 * Turns the program's arguments into one ServerOptions, or into nothing and a one-line reason.
 * parseCommandLine declares the options, lets Qt split the arguments, settles the mode from the
 * one verb given, and then checks every dependent option against that mode. This order matters:
 * the later checks read options.mode and would misjudge before the verbs are read. The first fault
 * ends the parse, so the caller sees either a complete set of options or one error. The small
 * parsers for addresses, times and names keep their own rules and know nothing of the options.
 */
#include "command_line.h"

#include "storage.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QRegularExpression>
#include <QThread>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Each thread holds a database connection, and PostgreSQL allows a hundred by default.
constexpr int maxThreads = 64;

} // namespace

// Splits at the last colon, because an IPv6 host has colons of its own: "[::1]:8080" gives the
// host "[::1]" and the port 8080. A text without a colon, or with nothing before it, is refused,
// so a bare port such as ":8080" does not stand for every interface. Port 0 passes.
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
    // The one name that is taken, as the IPv4 loopback. setAddress below reads numeric addresses
    // only and looks nothing up, so any other host name is refused.
    if (host == u"localhost")
        return ListenAddress{QHostAddress(QHostAddress::LocalHost), quint16(port)};
    QHostAddress address;
    if (!address.setAddress(host.toString()))
        return std::nullopt;
    const bool ipv6 = address.protocol() == QAbstractSocket::IPv6Protocol;
    // Brackets and IPv6 must come together. Without them "::1:8080" could be a whole address or an
    // address and a port, so it is refused, as is an IPv4 address in brackets.
    if (ipv6 != bracketed)
        return std::nullopt;
    return ListenAddress{address, quint16(port)};
}

// Brings the accepted spellings to one form, with a "T" between date and time and no "Z":
// "2026-09-01 08:30Z" becomes "2026-09-01T08:30". The precision stays as given, so a date alone
// comes back as a date alone and seconds are not filled in.
std::optional<QString> historyTime(const QString& text) {
    static const QRegularExpression form(
        uR"(^(\d{4}-\d{2}-\d{2})(?:[T ](\d{2}:\d{2}(?::\d{2}(?:\.\d{1,3})?)?))?Z?$)"_s);
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QString date = match.captured(1);
    const QString time = match.captured(2);
    // The pattern checks only the shape. captured(2) is empty when no time was given, and midnight
    // is then added for the check below but not to the result.
    const QString whole = time.isEmpty() ? date : date + u'T' + time;
    // Checked as a date and time, so that "2026-13-45" is refused rather than matching nothing.
    if (!QDateTime::fromString(time.isEmpty() ? date + u"T00:00"_s : whole, Qt::ISODateWithMs)
             .isValid())
        return std::nullopt;
    return whole;
}

// The length counts UTF-16 units, so a character outside the basic plane, such as an emoji, takes
// two of the 64. Format characters are refused along with control characters: they are invisible
// or turn the direction of the text, so two names could look the same in a list.
bool validAccountName(const QString& name, QString* error) {
    // A colon would end the name early in a Basic credential; control characters would let a name
    // forge lines of the log.
    const bool control = std::any_of(name.cbegin(), name.cend(), [](QChar c) {
        return c.category() == QChar::Other_Control || c.category() == QChar::Other_Format;
    });
    if (name.isEmpty() || name.size() > 64 || name.contains(u':') || control ||
        name.trimmed() != name) {
        *error = u"an account's name is 1 to 64 characters, without a colon, control characters or "
                 u"spaces at its ends"_s;
        return false;
    }
    return true;
}

namespace {

// References to options that live in parseCommandLine, valid only during that call. The struct is
// filled by position and all its fields have one type, so exchanging two of them still compiles;
// with the two groups exchanged, viewers would be read as admins.
struct DirectoryFlags {
    const QCommandLineOption& url;
    const QCommandLineOption& startTls;
    const QCommandLineOption& userDn;
    const QCommandLineOption& viewerGroup;
    const QCommandLineOption& adminGroup;
};

// Copies all the values before judging them, because enabled() looks at *options itself. Returns
// true both for a complete directory and for none at all; false comes with *error set.
bool readDirectoryOptions(const QCommandLineParser& parser, const DirectoryFlags& flags,
                          DirectoryOptions* options, QString* error) {
    options->url = parser.value(flags.url);
    options->startTls = parser.isSet(flags.startTls);
    options->userDnTemplate = parser.value(flags.userDn);
    options->viewerGroup = parser.value(flags.viewerGroup);
    options->adminGroup = parser.value(flags.adminGroup);
    if (!options->enabled()) {
        // Without a directory the other options would have no effect, so one given alone is an
        // error rather than silently dropped: --ldap-user-dn without --ldap-url fails, and no LDAP
        // option at all passes.
        const bool any = options->startTls || !options->userDnTemplate.isEmpty() ||
                         !options->viewerGroup.isEmpty() || !options->adminGroup.isEmpty();
        if (any)
            *error = u"--ldap-starttls, --ldap-user-dn and the --ldap-group options go with "
                     u"--ldap-url"_s;
        return !any;
    }
    const bool tls = options->url.startsWith(u"ldaps://"_s);
    if (!tls && !options->url.startsWith(u"ldap://"_s)) {
        *error = u"--ldap-url is ldap://HOST:PORT or ldaps://HOST:PORT, not %1"_s.arg(options->url);
        return false;
    }
    if (tls && options->startTls) {
        *error = u"--ldap-starttls goes with an ldap:// URL; ldaps:// speaks TLS already"_s;
        return false;
    }
    // Also makes the template mandatory, since an empty one holds no %s. With none in the text
    // every user would bind as the same DN. The groups may stay empty.
    if (options->userDnTemplate.count(u"%s"_s) != 1) {
        *error = u"--ldap-user-dn needs a DN with one %s for the name, such as "
                 u"uid=%s,ou=people,dc=school,dc=test"_s;
        return false;
    }
    return true;
}

} // namespace

// Each return of nothing has set *error first. Help and version are ordinary options here,
// reported through options.mode, so this function itself prints nothing and does not exit.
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
    const QCommandLineOption addUser(
        u"add-user"_s,
        u"Add an account that may log in, its password asked twice on the terminal, then exit."_s,
        u"NAME"_s);
    const QCommandLineOption role(
        u"role"_s,
        u"The role of --add-user (teacher, the default, who changes the tests they created; "
        u"viewer, who only reads; admin, who changes every test) or of --set-role."_s,
        u"ROLE"_s);
    const QCommandLineOption setRole(
        u"set-role"_s, u"Give an account the role of --role, then exit."_s, u"NAME"_s);
    const QCommandLineOption setOwner(
        u"set-owner"_s,
        u"--set-owner TABLENAME NAME: make the account NAME the owner of a test, the one teacher "
        u"who may change it, then exit."_s,
        u"TABLENAME"_s);
    const QCommandLineOption ldapUrl(
        u"ldap-url"_s,
        u"Let names the database does not hold log in with their password in this directory: "
        u"ldap://HOST:PORT or ldaps://HOST:PORT."_s,
        u"URL"_s);
    const QCommandLineOption ldapStartTls(
        u"ldap-starttls"_s, u"With an ldap:// --ldap-url: StartTLS before binding."_s);
    const QCommandLineOption ldapUserDn(
        u"ldap-user-dn"_s,
        u"With --ldap-url: the DN a user binds as, %s standing for the name "
        u"(uid=%s,ou=people,dc=school,dc=test)."_s,
        u"TEMPLATE"_s);
    const QCommandLineOption ldapViewerGroup(
        u"ldap-group-viewer"_s, u"With --ldap-url: members of this group only read."_s, u"DN"_s);
    const QCommandLineOption ldapAdminGroup(
        u"ldap-group-admin"_s, u"With --ldap-url: members of this group are admins."_s, u"DN"_s);
    const QCommandLineOption passwordStdin(
        u"password-stdin"_s,
        u"Read the password of --add-user or --set-password from the first line of standard "
        u"input."_s);
    const QCommandLineOption removeUser(u"remove-user"_s, u"Remove an account, then exit."_s,
                                        u"NAME"_s);
    const QCommandLineOption setPassword(
        u"set-password"_s, u"Give an account a new password, then exit."_s, u"NAME"_s);
    const QCommandLineOption listUsers(u"list-users"_s, u"List the accounts, then exit."_s);
    const QCommandLineOption allowAnonymous(
        u"allow-anonymous"_s,
        u"Serve everyone without a login on an address other than loopback while no account "
        u"exists (unsafe on a school's network)."_s);
    const QCommandLineOption history(u"history"_s,
                                     u"Print the history of changes, oldest first, then exit."_s);
    const QCommandLineOption historyTest(u"test"_s, u"With --history: of this test only."_s,
                                         u"TABLENAME"_s);
    const QCommandLineOption since(
        u"since"_s,
        u"With --history: from this UTC date or time on (2026-09-01, 2026-09-01T08:30)."_s,
        u"DATE"_s);
    const QCommandLineOption restoreTest(
        u"restore-test"_s,
        u"Bring back a removed test with its questions from the history, then exit."_s,
        u"TABLENAME"_s);
    const QCommandLineOption before(
        u"before"_s, u"With --restore-test: the last removal before this UTC time."_s, u"TIME"_s);
    const QCommandLineOption backup(
        u"backup"_s,
        u"Write a consistent copy of the database into this folder, also while servers run on it, "
        u"then exit."_s,
        u"FOLDER"_s);
    const QCommandLineOption keep(
        u"keep"_s, u"With --backup: then delete all but the newest N copies in the folder."_s,
        u"N"_s);
    const QCommandLineOption tlsCert(
        u"tls-cert"_s, u"Serve HTTPS with this PEM certificate (with --tls-key)."_s, u"FILE"_s);
    const QCommandLineOption tlsKey(
        u"tls-key"_s, u"The PEM private key of --tls-cert, without a passphrase."_s, u"FILE"_s);
    const QCommandLineOption plainOnLoopback(
        u"plain-on-loopback"_s,
        u"With --tls-cert: serve plain HTTP all the same when listening on 127.0.0.1 or ::1."_s);
    const QCommandLineOption allowPlainLogin(
        u"allow-plain-login"_s,
        u"Take passwords over plain HTTP on an address other than loopback (they cross the network "
        u"in the clear)."_s);
    const QCommandLineOption openTest(
        u"open-test"_s,
        u"Open a test for pupils under a new code, printed with the page's address, then exit."_s,
        u"TABLENAME"_s);
    const QCommandLineOption minutes(
        u"minutes"_s, u"With --open-test: the time each pupil has (default: no limit)."_s, u"N"_s);
    const QCommandLineOption attempts(
        u"attempts"_s, u"With --open-test: attempts per pupil (default 1; 0: no limit)."_s, u"N"_s);
    const QCommandLineOption sittingClass(
        u"class"_s, u"With --open-test: a class that may sit it, once per class (default: any)."_s,
        u"CLASS"_s);
    const QCommandLineOption closeTest(
        u"close-test"_s, u"Close the open sittings of a test, then exit."_s, u"TABLENAME"_s);
    const QCommandLineOption sittings(u"sittings"_s, u"List the sittings, then exit."_s);
    const QCommandLineOption trustedProxy(
        u"trusted-proxy"_s,
        u"A proxy in front of this server, such as nginx, by its IP address: of its requests the "
        u"client is the last X-Forwarded-For entry, for the throttles and the logs. Once per "
        u"proxy."_s,
        u"ADDRESS"_s);
    const QCommandLineOption threads(
        u"threads"_s,
        u"Serve on N threads, each with its own database connection (default: one per core)."_s,
        u"N"_s);
    // An option must be added before parse() or it counts as unknown. The help lists the options
    // in the order they are added, so these three calls also set its order.
    parser.addOptions(
        {openTest, minutes, attempts, sittingClass, closeTest, sittings, trustedProxy, threads});
    parser.addOptions({ldapUrl, ldapStartTls, ldapUserDn, ldapViewerGroup, ldapAdminGroup});
    parser.addOptions({help,
                       version,
                       listen,
                       db,
                       demo,
                       importGrades,
                       addUser,
                       role,
                       passwordStdin,
                       removeUser,
                       setPassword,
                       setRole,
                       setOwner,
                       listUsers,
                       allowAnonymous,
                       history,
                       historyTest,
                       since,
                       restoreTest,
                       before,
                       backup,
                       keep,
                       tlsCert,
                       tlsKey,
                       plainOnLoopback,
                       allowPlainLogin});
    // parse() reports a fault and returns, where process() would print it and end the program.
    // Qt's text may close with a full stop, which the messages written here do not have, so it is
    // cut.
    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        if (error->endsWith(u'.'))
            error->chop(1);
        return std::nullopt;
    }
    // --set-owner alone takes a second value, the owner's name.
    const qsizetype positionals = parser.isSet(setOwner) ? 1 : 0;
    if (parser.positionalArguments().size() < positionals) {
        *error = u"--set-owner takes a test's tableName and an account's name"_s;
        return std::nullopt;
    }
    if (parser.positionalArguments().size() > positionals) {
        *error = u"unexpected argument: %1"_s.arg(parser.positionalArguments().constLast());
        return std::nullopt;
    }
    ServerOptions options;
    // Taken after the options were added, since the text is made from them.
    options.helpText = parser.helpText();
    // Set before the verbs are read: the loop below changes the mode only while it is still Serve,
    // so "--help --backup x" stays a request for help.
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
    // Without --db the path stays empty as well, so an empty value given by hand has to be stopped
    // here or it would look like the default.
    if (parser.isSet(db) && parser.value(db).isEmpty()) {
        *error = u"--db needs a file path or a postgresql:// URI"_s;
        return std::nullopt;
    }
    options.databasePath = parser.value(db);
    // The verbs that do one thing to the database and exit, at most one a run.
    const std::pair<const QCommandLineOption*, ServerOptions::Mode> verbs[] = {
        {&addUser, ServerOptions::Mode::AddUser},
        {&removeUser, ServerOptions::Mode::RemoveUser},
        {&setPassword, ServerOptions::Mode::SetPassword},
        {&setRole, ServerOptions::Mode::SetRole},
        {&setOwner, ServerOptions::Mode::SetOwner},
        {&listUsers, ServerOptions::Mode::ListUsers},
        {&history, ServerOptions::Mode::History},
        {&restoreTest, ServerOptions::Mode::RestoreTest},
        {&backup, ServerOptions::Mode::Backup},
        {&importGrades, ServerOptions::Mode::Serve},
        {&openTest, ServerOptions::Mode::OpenTest},
        {&closeTest, ServerOptions::Mode::CloseTest},
        {&sittings, ServerOptions::Mode::ListSittings},
    };
    // Counts the different verbs, not their occurrences: the same verb twice counts once, and
    // value() then reads the last one given. --import-grades is in the table for this count alone.
    // Its mode is Serve, which the loop below skips, and its file goes into importGradesFile
    // instead.
    const auto given = std::count_if(std::begin(verbs), std::end(verbs),
                                     [&](const auto& verb) { return parser.isSet(*verb.first); });
    if (given > 1) {
        *error = u"--add-user, --remove-user, --set-password, --set-role, --set-owner, "
                 u"--list-users, --history, "
                 u"--restore-test, --backup, --open-test, --close-test, --sittings and "
                 u"--import-grades go one at a time"_s;
        return std::nullopt;
    }
    // Sets the mode and stores the verb's value where that verb needs it. The branches sort the
    // verbs by what their value is: none, a test's tableName, a folder, or a test with an
    // account's name. What no branch catches is taken for an account's name, so a new verb whose
    // value is something else needs a branch of its own.
    for (const auto& [option, mode] : verbs) {
        if (!parser.isSet(*option) || mode == ServerOptions::Mode::Serve ||
            options.mode != ServerOptions::Mode::Serve)
            continue;
        options.mode = mode;
        // These three take no value. Going on would read an empty name and refuse it.
        if (mode == ServerOptions::Mode::ListUsers || mode == ServerOptions::Mode::History ||
            mode == ServerOptions::Mode::ListSittings)
            continue;
        if (mode == ServerOptions::Mode::RestoreTest || mode == ServerOptions::Mode::OpenTest ||
            mode == ServerOptions::Mode::CloseTest) {
            options.tableName = parser.value(*option);
            continue;
        }
        if (mode == ServerOptions::Mode::Backup) {
            options.backupFolder = parser.value(*option);
            continue;
        }
        if (mode == ServerOptions::Mode::SetOwner) {
            options.tableName = parser.value(*option);
            // Exactly one positional argument is there, as checked above for --set-owner, so
            // constFirst() has something to return.
            options.userName = parser.positionalArguments().constFirst();
            if (!validAccountName(options.userName, error))
                return std::nullopt;
            continue;
        }
        // Reached by --add-user, --remove-user, --set-password and --set-role, whose value is the
        // account's name.
        options.userName = parser.value(*option);
        if (!validAccountName(options.userName, error))
            return std::nullopt;
    }
    // Filled in for every mode, with teacher when --role is absent, so the check below holds for
    // the default too. The comparison is exact: "Admin" is refused.
    options.role = parser.isSet(role) ? parser.value(role) : accountRoles.constFirst();
    if (!accountRoles.contains(options.role)) {
        *error = u"--role is teacher, viewer or admin, not %1"_s.arg(options.role);
        return std::nullopt;
    }
    // --add-user may go with or without --role. In any other mode the two sides must agree:
    // "--set-role ann" alone gives false against true and fails, and so does --role on a server
    // that just runs, true against false.
    if (options.mode != ServerOptions::Mode::AddUser &&
        parser.isSet(role) != (options.mode == ServerOptions::Mode::SetRole)) {
        *error = u"--role goes with --add-user, and --set-role needs it"_s;
        return std::nullopt;
    }
    if (!readDirectoryOptions(parser,
                              {ldapUrl, ldapStartTls, ldapUserDn, ldapViewerGroup, ldapAdminGroup},
                              &options.directory, error))
        return std::nullopt;
    options.passwordFromStdin = parser.isSet(passwordStdin);
    // Only these two modes ask for a password; in the others the option would have no effect.
    if (options.passwordFromStdin && options.mode != ServerOptions::Mode::AddUser &&
        options.mode != ServerOptions::Mode::SetPassword) {
        *error = u"--password-stdin goes with --add-user or --set-password"_s;
        return std::nullopt;
    }
    options.allowAnonymous = parser.isSet(allowAnonymous);
    options.allowPlainLogin = parser.isSet(allowPlainLogin);
    options.tlsCertificate = parser.value(tlsCert);
    options.tlsKey = parser.value(tlsKey);
    // Unequal means one of the pair is missing. It goes by the values, so an empty file name
    // counts as not given.
    if (options.tlsCertificate.isEmpty() != options.tlsKey.isEmpty()) {
        *error = u"--tls-cert and --tls-key go together"_s;
        return std::nullopt;
    }
    options.plainOnLoopback = parser.isSet(plainOnLoopback);
    // Looking at the certificate is enough, since the check above has tied the key to it.
    if (options.plainOnLoopback && options.tlsCertificate.isEmpty()) {
        *error = u"--plain-on-loopback goes with --tls-cert and --tls-key"_s;
        return std::nullopt;
    }
    // Options that refine one verb: the mode they need, where their value goes, and whether it is
    // a time. --test may share tableName with the verbs because --history, the one mode it goes
    // with, has left that field empty.
    const struct {
        const QCommandLineOption& option;
        ServerOptions::Mode mode;
        QString* value;
        bool time;
    } qualifiers[] = {
        {historyTest, ServerOptions::Mode::History, &options.tableName, false},
        {since, ServerOptions::Mode::History, &options.since, true},
        {before, ServerOptions::Mode::RestoreTest, &options.before, true},
    };
    if (parser.isSet(keep)) {
        bool ok = false;
        options.keepBackups = parser.value(keep).toInt(&ok);
        // A text that is no number, or one too large for an int, clears ok. Zero is refused
        // because keepNewestBackups would then delete every copy, the one just made included.
        if (!ok || options.keepBackups < 1 || options.mode != ServerOptions::Mode::Backup) {
            *error = u"--keep takes a number of copies from 1 on, with --backup"_s;
            return std::nullopt;
        }
    }
    for (const auto& qualifier : qualifiers) {
        if (!parser.isSet(qualifier.option))
            continue;
        const QString name = qualifier.option.names().constFirst();
        // The message knows two verbs only: whatever is not History is called restore-test. A
        // qualifier for a third mode needs this text extended as well.
        if (options.mode != qualifier.mode) {
            *error = u"--%1 goes with --%2"_s.arg(
                name,
                qualifier.mode == ServerOptions::Mode::History ? u"history"_s : u"restore-test"_s);
            return std::nullopt;
        }
        *qualifier.value = parser.value(qualifier.option);
        // The value is replaced by its normal form, so "2026-09-01 08:30Z" is kept as
        // "2026-09-01T08:30". The raw text is stored first and serves the error message.
        if (qualifier.time) {
            const std::optional<QString> time = historyTime(*qualifier.value);
            if (!time) {
                *error = u"--%1 takes a date or a time such as 2026-09-01T08:30, not %2"_s.arg(
                    name, *qualifier.value);
                return std::nullopt;
            }
            *qualifier.value = *time;
        }
    }
    // Both numbers follow the same rule and accept 0. An option not given is skipped, which leaves
    // the default of ServerOptions in place. The number is written before it is checked, which
    // does no harm because a refusal drops the whole of options.
    for (const auto& [option, value] :
         {std::pair{&minutes, &options.minutes}, std::pair{&attempts, &options.attempts}}) {
        if (!parser.isSet(*option))
            continue;
        bool ok = false;
        *value = parser.value(*option).toInt(&ok);
        if (!ok || *value < 0 || options.mode != ServerOptions::Mode::OpenTest) {
            *error = u"--%1 takes a number from 0 on, with --open-test"_s.arg(
                option->names().constFirst());
            return std::nullopt;
        }
    }
    // The default is fitted into the range, while a number given by hand is refused outside it: a
    // machine with 128 cores runs 64 threads, but "--threads 128" is an error.
    options.threads = std::clamp(QThread::idealThreadCount(), 1, maxThreads);
    if (parser.isSet(threads)) {
        bool ok = false;
        options.threads = parser.value(threads).toInt(&ok);
        if (!ok || options.threads < 1 || options.threads > maxThreads) {
            *error = u"--threads takes a number from 1 to %1"_s.arg(maxThreads);
            return std::nullopt;
        }
    }
    // values() returns every occurrence in the order given, where value() would keep only the last
    // class.
    options.sittingClasses = parser.values(sittingClass);
    if (!options.sittingClasses.isEmpty() && options.mode != ServerOptions::Mode::OpenTest) {
        *error = u"--class goes with --open-test"_s;
        return std::nullopt;
    }
    for (const QString& proxy : parser.values(trustedProxy)) {
        // The constructor leaves the address null for anything but a numeric address, so a proxy's
        // host name is refused here rather than never matching a peer later.
        const QHostAddress address(proxy);
        if (address.isNull()) {
            *error = u"--trusted-proxy takes an IP address, not %1"_s.arg(proxy);
            return std::nullopt;
        }
        options.trustedProxies.append(address);
    }
    options.demo = parser.isSet(demo);
    options.importGradesFile = parser.value(importGrades);
    // An empty importGradesFile is also what a run without the option has, so an empty path must
    // be refused while isSet() can still tell the two apart.
    if (parser.isSet(importGrades) && options.importGradesFile.isEmpty()) {
        *error = u"--import-grades needs a file path"_s;
        return std::nullopt;
    }
    return options;
}
