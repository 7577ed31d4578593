// The program the sequence engine's test kills half-way: it imports five questions into "t_a"
// on the server at 127.0.0.1:PORT (or, with "restore", posts the test "t_a" with three), keeping
// its journal at PATH, and waits for ever.
//   journal_child PORT PATH [restore]
#include "bloc.h"
#include "engine_samples.h"
#include "sequence_plan.h"

#include <QCoreApplication>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3 && !(arguments.size() == 4 && arguments.at(3) == u"restore"))
        return 2;
    AppLogic logic(ServerAddress{.host = u"127.0.0.1"_s, .port = arguments.at(1).toUShort()});
    logic.keepJournalAt(arguments.at(2));
    if (arguments.size() == 4) {
        QList<Question> questions;
        for (const NewQuestion& question : sampleQuestions(3))
            questions.append(received(question));
        logic.startJob(planTestRestore(sampleTest(u"t_a"_s), questions));
    } else {
        logic.startJob(planQuestionsImport(u"t_a"_s, sampleQuestions(5)));
    }
    return app.exec();
}
