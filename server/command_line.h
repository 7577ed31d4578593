#pragma once

// The command line of zachet-server, read into plain options; nothing here touches the database.

#include "directory_login.h"

#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <optional>

struct ListenAddress {
    QHostAddress host;
    quint16 port = 0;
};

// "HOST:PORT" with an IPv4 address, or "[HOST]:PORT" with an IPv6 one; port 0 picks a free port.
std::optional<ListenAddress> parseListenAddress(QStringView text);

struct ServerOptions {
    enum class Mode {
        Serve,
        Help,
        Version,
        AddUser,
        RemoveUser,
        SetPassword,
        SetRole,
        SetOwner,
        ListUsers,
        History,
        RestoreTest,
        Backup,
        OpenTest,
        CloseTest,
        ListSittings,
    };
    Mode mode = Mode::Serve;
    ListenAddress listen{QHostAddress(QHostAddress::LocalHost), 8080};
    QString databasePath; // an SQLite path or a PostgreSQL URI; empty: the default file
    bool demo = false;
    QString importGradesFile; // not empty: import these rows, then exit
    QString userName; // of --add-user, --remove-user, --set-password, --set-role, --set-owner
    QString role;     // of --add-user and --set-role: one of accountRoles
    bool passwordFromStdin = false;
    // Of --history --test, --restore-test, --open-test, --close-test and --set-owner.
    QString tableName;
    // Bounds of --history --since and --restore-test --before, as the history's times' text
    // begins ("2026-09-01", "2026-09-01T08:30").
    QString since;
    QString before;
    QString backupFolder;
    // Both or neither: serve HTTPS.
    QString tlsCertificate;
    QString tlsKey;
    // With the TLS files: plain HTTP all the same on 127.0.0.1 and ::1, where nothing crosses a
    // network, so that one set of options serves both.
    bool plainOnLoopback = false;
    // Take credentials over plain HTTP on an address other than loopback's.
    bool allowPlainLogin = false;
    // Of --open-test: the classes that may sit it (none: any), minutes and attempts (0: no limit).
    QStringList sittingClasses;
    int minutes = 0;
    int attempts = 1;
    int keepBackups = 0; // of --backup --keep: 0 keeps every copy
    // Serve without accounts on an address other than loopback's.
    bool allowAnonymous = false;
    // Proxies (nginx) whose X-Forwarded-For names the client, for the throttles and the logs.
    QList<QHostAddress> trustedProxies;
    // Threads that serve, each with its own database connection; 1 serves on the main thread.
    int threads = 1;
    // Logins of names the database does not hold, checked by the school's directory.
    DirectoryOptions directory;
    QString helpText;
};

// Whether a name may be an account's; *error says why not.
bool validAccountName(const QString& name, QString* error);

// "YYYY-MM-DD", "YYYY-MM-DD HH:MM[:SS[.mmm]]" or with "T", read as UTC and written as the
// history writes times, so that the two compare as texts; nothing for anything else.
std::optional<QString> historyTime(const QString& text);

// Nothing and *error for a flag or value this server does not take.
std::optional<ServerOptions> parseCommandLine(const QStringList& arguments, QString* error);
