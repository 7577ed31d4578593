// Prints the questions of files of questions as the import screen reads them, a line each
// (its place and seven texts, or a problem with "!"), so that two readings compare with diff.
// With --write-fixture FILE.docx it first writes a test of one question of each kind as the
// export writes it, for a round trip through another office program (scripts/
// libreoffice-roundtrip).
//   question_file_probe [--write-fixture FILE.docx] [FILE...]
#include "document_export.h"
#include "question_files.h"
#include "question_samples.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

namespace {

QList<NewQuestion> fixtureQuestions() {
    return {
        question(u"wr"_s, u"Столица Франции?"_s, u"2"_s, u""_s, u"Париж, Paris"_s),
        question(u"ch"_s, u"Выберите существительные"_s, u"1"_s, u"стол, синий, радость"_s,
                 u"стол, радость"_s),
        question(u"co"_s, u"Соотнесите страну и столицу"_s, u"3"_s, u""_s, u"Берлин, Мадрид"_s,
                 u"Германия, Испания"_s, u"Мадрид, Берлин"_s),
    };
}

bool write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QStringList paths = app.arguments().mid(1);
    if (paths.size() >= 2 && paths.first() == u"--write-fixture"_s) {
        const QuestionDocument fixture =
            writeQuestionDocument(u"Проверка переноса"_s, fixtureQuestions(), DocumentFormat::Word);
        if (!write(paths.at(1), fixture.bytes)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(paths.at(1)));
            return 2;
        }
        paths = paths.mid(2);
    }
    int status = 0;
    for (const QString& path : std::as_const(paths)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
            status = 2;
            continue;
        }
        const ReadQuestions read =
            readQuestionFile(file.readAll(), questionFileKind(QFileInfo(path).fileName()), u"1"_s);
        for (const QString& line : readingLines(read))
            std::printf("%s\n", line.toUtf8().constData());
    }
    return status;
}
