// The zachet executable's command line: bad server values are refused with
// one line on stderr and exit status 2; --help and --version as usual.
#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;

// Starts the built client as a process of its own and judges it by its exit status and its two
// output streams. Each case goes through run(), which waits for the process to end, so no client
// outlives its case. A client that accepted a bad value and kept running would reach the time
// limit and be reported as status -1.
class CommandLineTest final : public QObject {
    Q_OBJECT

    struct Run {
        // The exit code, or -1 when the process crashed, did not start or had to be killed.
        int status;
        QString out;
        QString err;
    };

    static Run run(const QStringList& arguments) {
        QProcess client;
        client.start(QStringLiteral(ZACHET_CLIENT_PATH), arguments);
        if (!client.waitForFinished(20000)) {
            client.kill();
            // Waits for the killed process to be gone before client is destroyed.
            client.waitForFinished();
            return {-1, {}, {}};
        }
        return {client.exitStatus() == QProcess::NormalExit ? client.exitCode() : -1,
                QString::fromUtf8(client.readAllStandardOutput()),
                QString::fromUtf8(client.readAllStandardError())};
    }

private Q_SLOTS:
    void badServerIsRefused_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("named");
        QTest::newRow("empty") << u""_s << u"empty"_s;
        QTest::newRow("scheme") << u"http://school"_s << u"scheme"_s;
        QTest::newRow("path") << u"school/api"_s << u"path"_s;
        QTest::newRow("spaces") << u"my school"_s << u"spaces"_s;
        // Zero and 65536 are the nearest values outside the range.
        QTest::newRow("port zero") << u"school:0"_s << u"1 to 65535"_s;
        QTest::newRow("port too big") << u"school:65536"_s << u"1 to 65535"_s;
    }
    void badServerIsRefused() {
        QFETCH(QString, value);
        QFETCH(QString, named);
        const Run result = run({u"--server"_s, value});
        QCOMPARE(result.status, 2);
        const QStringList lines = result.err.trimmed().split(u'\n');
        // Splitting an empty text also gives one line, so the check of the line's start is what
        // demands a message.
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.at(0).startsWith(u"zachet: --server: "_s) && lines.at(0).contains(named),
                 qPrintable(result.err));
    }

    void missingValueAndUnknownOptionAreRefused() {
        QCOMPARE(run({u"--server"_s}).status, 2);
        QCOMPARE(run({u"--colour"_s}).status, 2);
        QCOMPARE(run({u"extra"_s}).status, 2);
    }

    void helpAndVersion() {
        const Run help = run({u"--help"_s});
        QCOMPARE(help.status, 0);
        QVERIFY(help.out.contains(u"--server <HOST[:PORT]>"_s));
        const Run version = run({u"--version"_s});
        QCOMPARE(version.status, 0);
        QVERIFY(version.out.startsWith(u"zachet "_s));
    }
};

QTEST_GUILESS_MAIN(CommandLineTest)
#include "test_command_line.moc"
