#include "report_module.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QStringList>

using namespace Qt::StringLiterals;

QFunctionPointer reportModuleFunction(const char* name) {
    // Installed below the libraries' folder, found from the executable; or in the build tree.
    static QLibrary* const module = [] {
        const QStringList places = {QCoreApplication::applicationDirPath() + u'/' +
                                        QStringLiteral(ZACHET_REPORT_MODULE_BESIDE),
                                    QStringLiteral(ZACHET_REPORT_MODULE_BUILT)};
        for (const QString& place : places) {
            auto* library = new QLibrary(place);
            if (library->load())
                return library; // kept open for the rest of the run
            delete library;
        }
        qWarning("the reports' module is missing: no chart, no print preview");
        return static_cast<QLibrary*>(nullptr);
    }();
    return module ? module->resolve(name) : nullptr;
}
