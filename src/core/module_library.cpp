#include "module_library.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QLibrary>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

// Whether this program runs from the build tree it was built in (a test, a built client): an
// installed one never looks there, where whoever can write the folder would choose its code.
bool runsFromBuildTree() {
    const QString tree = QFileInfo(QStringLiteral(ZACHET_BUILD_TREE)).canonicalFilePath();
    return !tree.isEmpty() && QCoreApplication::applicationDirPath().startsWith(tree + u'/');
}

QLibrary* openModule(const ModulePlaces& module) {
    QStringList places = {QCoreApplication::applicationDirPath() + u'/' +
                          QString::fromUtf8(module.fromExecutable)};
    if (runsFromBuildTree())
        places.append(QString::fromUtf8(module.inBuildTree));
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
    // One attempt for each module: a missing one is not looked for again at each use. Kept for
    // the whole run and never destroyed, as the modules stay open.
    static auto* const opened = new QHash<QByteArray, QLibrary*>;
    const QByteArray name(module.fromExecutable);
    auto found = opened->constFind(name);
    if (found == opened->cend())
        found = opened->insert(name, openModule(module));
    return *found ? (*found)->resolve(function) : nullptr;
}
