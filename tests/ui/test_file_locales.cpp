// The files the client writes are the same bytes on a Russian desktop as under C: the C
// libraries among their writers (libxlsxwriter) format numbers by LC_NUMERIC, which the
// desktop's locale would set to a decimal comma.
#include "job_journal.h"
#include "numeric_locale.h"
#include "print/paper_output.h"
#include "sequence_plan.h"
#include "tools/grade_export.h"

#include <QDir>
#include <QFile>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <clocale>

using namespace Qt::StringLiterals;

namespace {

const QList<GradeRowTexts> rows = {
    {u"Пётр Ёлкин"_s, u"7А"_s, u"Дроби и проценты"_s, u"5"_s},
    {u"Анна Белова"_s, u"10Б"_s, u"Слова"_s, u"4+"_s},
    {u"Иванов, Пётр"_s, u"5А"_s, u"Тест \"первый\""_s, u"3"_s},
};

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray unzip(const QStringList& arguments) {
    QProcess process;
    process.start(u"unzip"_s, arguments);
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput();
}

// Each member of a workbook by name. The zip's own entry times and docProps/core.xml hold the
// moment of writing, and are left out.
QMap<QString, QByteArray> workbookMembers(const QString& path) {
    QMap<QString, QByteArray> members;
    for (const QByteArray& name : unzip({u"-Z1"_s, path}).split('\n')) {
        if (!name.isEmpty() && name != "docProps/core.xml")
            members.insert(QString::fromUtf8(name),
                           unzip({u"-p"_s, path, QString::fromUtf8(name)}));
    }
    return members;
}

// A paper's PDF without what tells one writing from another: the moment and the document's id.
QByteArray pdfContent(const QString& path) {
    QString text = QString::fromLatin1(fileBytes(path));
    static const QRegularExpression moments(
        uR"re(/CreationDate \(D:[^)]*\)|<xmp:CreateDate>[^<]*<|)re"
        uR"re(/ID \[<[0-9a-fA-F]*> <[0-9a-fA-F]*>\]|uuid:[0-9a-fA-F-]*)re"_s);
    text.replace(moments, u"-"_s);
    return text.toLatin1();
}

// A page with fractional lengths and a number as the teacher reads it.
void paintSample(QPagedPaintDevice& device) {
    QPainter painter(&device);
    painter.setPen(QPen(Qt::black, 2.5));
    painter.drawLine(QLineF(10.25, 20.5, 300.75, 20.5));
    painter.drawText(QPointF(10.5, 80.25), u"Средний балл: 3,92"_s);
}

struct Written {
    QMap<QString, QByteArray> workbook;
    QByteArray csv;
    QByteArray journal;
    QByteArray pdf;
};

// Starts as the client does under `locale` and writes each kind of file.
Written writeUnder(const char* locale, const QString& folder) {
    if (!std::setlocale(LC_ALL, locale))
        return {};
    keepCNumericLocale();
    const QDir dir(folder);
    exportGrades(dir.filePath(u"оценки.xlsx"_s), GradeExportFormat::Xlsx, rows);
    exportGrades(dir.filePath(u"оценки.csv"_s), GradeExportFormat::Csv, rows);
    SequencePlan plan = planTestCopy(Test{.testName = u"дроби"_s,
                                          .tableName = u"fr"_s,
                                          .score5 = u"9"_s,
                                          .score4 = u"7"_s,
                                          .score3 = u"5"_s,
                                          .score2 = u"3"_s,
                                          .classNumber = u"5А"_s,
                                          .author = u"ким"_s},
                                     Test{.testName = u"дроби (копия)"_s, .tableName = u"fr2"_s});
    plan.server = u"127.0.0.1:8080"_s;
    plan.steps.at(0).present = 12;
    JobJournal(dir.filePath(u"journal.json"_s)).write({plan});
    const QString pdf = dir.filePath(u"оценки.pdf"_s);
    if (!savePaperPdf(pdf, u"Оценки"_s, paintSample))
        return {};
    return {workbookMembers(dir.filePath(u"оценки.xlsx"_s)),
            fileBytes(dir.filePath(u"оценки.csv"_s)), fileBytes(dir.filePath(u"journal.json"_s)),
            pdfContent(pdf)};
}

} // namespace

class FileLocalesTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanupTestCase() { std::setlocale(LC_ALL, "C"); }

    void everyFileIsTheSameUnderRussianAndC() {
        QTemporaryDir russianDir;
        QTemporaryDir cDir;
        QVERIFY(russianDir.isValid() && cDir.isValid());
        const Written russian = writeUnder("ru_RU.UTF-8", russianDir.path());
        // The desktop's locale holds for everything but the numbers of the C libraries.
        QCOMPARE(std::setlocale(LC_MONETARY, nullptr), "ru_RU.UTF-8");
        QCOMPARE(std::setlocale(LC_NUMERIC, nullptr), "C");
        const Written c = writeUnder("C.UTF-8", cDir.path());
        QVERIFY(russian.workbook.contains(u"xl/worksheets/sheet1.xml"_s));
        QVERIFY(russian.workbook.value(u"xl/worksheets/sheet1.xml"_s).contains(".7109375\""));
        QCOMPARE(russian.workbook.keys(), c.workbook.keys());
        for (auto member = c.workbook.cbegin(); member != c.workbook.cend(); ++member)
            QCOMPARE(russian.workbook.value(member.key()), member.value());
        QVERIFY(!c.csv.isEmpty() && !c.journal.isEmpty());
        QCOMPARE(russian.csv, c.csv);
        QCOMPARE(russian.journal, c.journal);
        QVERIFY(c.pdf.startsWith("%PDF"));
        QCOMPARE(russian.pdf, c.pdf);
    }
};

QTEST_MAIN(FileLocalesTest)
#include "test_file_locales.moc"
