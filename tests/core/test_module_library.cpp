// Where the client finds the modules it opens at their first use: beside the executable as
// installed, in the build tree only for a program that runs from it.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QString probe(const QString& program) {
    QProcess process;
    process.start(program, {});
    if (!process.waitForFinished(20000))
        return u"no answer"_s;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

bool copy(const QString& from, const QString& to) {
    return QDir().mkpath(QFileInfo(to).path()) && QFile::copy(from, to);
}

} // namespace

class ModuleLibraryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void foundBesideTheExecutableOrInItsOwnBuildTreeOnly() {
        const QString built = QStringLiteral(MODULE_PROBE_PATH);
        QCOMPARE(probe(built), u"found"_s);

        // Installed: bin/ and the modules' folder below the libraries'.
        QTemporaryDir installed;
        const QString program = installed.filePath(u"bin/module_probe"_s);
        QVERIFY(copy(built, program));
        QVERIFY(
            copy(QStringLiteral(ZACHET_KEYRING_MODULE_BUILT),
                 QFileInfo(program).path() + u'/' + QStringLiteral(ZACHET_KEYRING_MODULE_BESIDE)));
        QCOMPARE(probe(program), u"found"_s);

        // Elsewhere without its modules: the build tree is not where it looks.
        QTemporaryDir elsewhere;
        const QString stray = elsewhere.filePath(u"bin/module_probe"_s);
        QVERIFY(copy(built, stray));
        QCOMPARE(probe(stray), u"missing"_s);
    }
};

QTEST_GUILESS_MAIN(ModuleLibraryTest)
#include "test_module_library.moc"
