/*
 * Carries out the sitting commands of the command line: runSittingCommand picks the action by
 * mode, and the action works on the storage, prints its result to standard output and returns 0,
 * or returns the status that refuse gives. Opening checks the request before it touches the
 * database and ends by printing the new code with the address of the page.
 */
#include "sitting_commands.h"

#include "command_line.h"
#include "console.h"
#include "sitting_rules.h"
#include "storage.h"

using namespace Qt::StringLiterals;

namespace {

using Mode = ServerOptions::Mode;

QString pageAddress(const ServerOptions& options) {
    const QString host = options.listen.host.protocol() == QAbstractSocket::IPv6Protocol
                             ? u'[' + options.listen.host.toString() + u']'
                             : options.listen.host.toString();
    const QString scheme = options.tlsCertificate.isEmpty() ? u"http"_s : u"https"_s;
    return u"%1://%2:%3/"_s.arg(scheme, host).arg(options.listen.port);
}

int openTest(Storage& storage, const ServerOptions& options) {
    const SittingRequest request{options.tableName, options.sittingClasses, options.minutes,
                                 options.attempts};
    if (const QString problem = sittingRequestProblem(request); !problem.isEmpty())
        return refuse(problem + u"; nothing opened"_s);
    Sitting opened;
    switch (openSittingWithNewCode(storage, request, &opened)) {
    case Storage::Change::Done:
        printLine(stdout,
                  u"code %1: pupils open %2 and type it"_s.arg(opened.code, pageAddress(options)));
        return 0;
    case Storage::Change::NoSuchTest:
        return refuse(u"no test with tableName \"%1\"; nothing opened"_s.arg(options.tableName));
    case Storage::Change::Exists:
        return refuse(u"no free code was found; nothing opened"_s);
    // Both leave the switch for the general message below, which carries the storage's own reason.
    case Storage::Change::NoSuchAccount:
    case Storage::Change::Failed:
        break;
    }
    return refuse(u"storing the sitting failed: %1; nothing opened"_s.arg(storage.lastError()));
}

int closeTest(Storage& storage, const ServerOptions& options) {
    // The empty code leaves the table name alone to choose, so one call closes the sittings of the
    // whole test.
    switch (storage.closeSittings(options.tableName, {})) {
    case Storage::Change::Done:
        printLine(stdout, u"closed the sittings of \"%1\""_s.arg(options.tableName));
        return 0;
    case Storage::Change::NoSuchTest:
        return refuse(u"\"%1\" has no open sitting; nothing changed"_s.arg(options.tableName));
    default:
        return refuse(u"closing failed: %1; nothing changed"_s.arg(storage.lastError()));
    }
}

// One line a sitting, its fields apart by tabs, for a person and for a script.
int listSittings(Storage& storage) {
    // No value means the read failed; an empty list is a success that prints nothing and returns
    // 0.
    const std::optional<QList<Sitting>> sittings = storage.sittings();
    if (!sittings)
        return refuse(u"cannot read the sittings: "_s + storage.lastError());
    for (const Sitting& s : *sittings) {
        // An empty closedAt marks an open sitting, so its line ends with a tab and an empty last
        // field; the number of tabs stays the same for a script that splits on them.
        printLine(stdout,
                  QStringList{s.code, s.tableName, s.closedAt.isEmpty() ? u"open"_s : u"closed"_s,
                              s.classes.join(u' '), QString::number(s.minutes),
                              QString::number(s.attempts), s.openedAt, s.closedAt}
                      .join(u'\t'));
    }
    return 0;
}

} // namespace

int runSittingCommand(Storage& storage, const ServerOptions& options) {
    switch (options.mode) {
    case Mode::OpenTest:
        return openTest(storage, options);
    case Mode::CloseTest:
        return closeTest(storage, options);
    // runCommand sends three modes here, so what is left is ListSittings.
    default:
        return listSittings(storage);
    }
}
