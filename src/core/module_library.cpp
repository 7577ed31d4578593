#include "module_library.h"

#include <QCoreApplication>
#include <QHash>
#include <QLibrary>

using namespace Qt::StringLiterals;

namespace {

QLibrary* openModule(const ModulePlaces& module) {
    const QString places[] = {QCoreApplication::applicationDirPath() + u'/' +
                                  QString::fromUtf8(module.fromExecutable),
                              QString::fromUtf8(module.inBuildTree)};
    for (const QString& place : places) {
        auto* library = new QLibrary(place);
        if (library->load())
            return library; // kept open for the rest of the run
        delete library;
    }
    qWarning("the module %s is missing", module.fromExecutable);
    return nullptr;
}

} // namespace

QFunctionPointer moduleFunction(const ModulePlaces& module, const char* function) {
    // One attempt for each module: a missing one is not looked for again at each use.
    static QHash<QByteArray, QLibrary*> opened;
    const QByteArray name(module.fromExecutable);
    auto found = opened.constFind(name);
    if (found == opened.cend())
        found = opened.insert(name, openModule(module));
    return *found ? (*found)->resolve(function) : nullptr;
}
