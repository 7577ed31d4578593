/*
 * Keeps a list of plans in one JSON file and gives it back. The root object holds a format name
 * beside the array of plans, and reading checks that name before it looks at the plans. Plans are
 * converted one by one, so an entry that fails is dropped and the others survive. Writing replaces
 * the whole file, and an empty list removes it.
 */
#include "job_journal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace {

const QString formatKey = u"format"_s;
const QString formatName = u"zachet-unfinished"_s;
const QString plansKey = u"plans"_s;

} // namespace

JobJournal::JobJournal(QString path)
    : m_path(std::move(path)) {}

QList<SequencePlan> JobJournal::read() const {
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    const QJsonObject root = document.object();
    // Text that is not JSON gives a null document with an empty root, so it fails this check too.
    if (root.value(formatKey).toString() != formatName) {
        qWarning("journal %s is not one this program wrote; left as it is", qPrintable(m_path));
        return {};
    }
    QList<SequencePlan> plans;
    for (const QJsonValue& value : root.value(plansKey).toArray()) {
        if (std::optional<SequencePlan> plan = planFromJson(value.toObject()))
            plans.append(std::move(*plan));
        else
            qWarning("journal %s: a plan that cannot be read is left out", qPrintable(m_path));
    }
    return plans;
}

bool JobJournal::write(const QList<SequencePlan>& plans) const {
    if (plans.isEmpty())
        return !QFile::exists(m_path) || QFile::remove(m_path);
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QJsonArray array;
    for (const SequencePlan& plan : plans)
        array.append(planToJson(plan));
    const QJsonObject root{{formatKey, formatName}, {plansKey, array}};
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning("journal %s cannot be written: %s", qPrintable(m_path),
                 qPrintable(file.errorString()));
        return false;
    }
    // Set before the plans are written, so the content never sits in a file with wider
    // permissions.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(root).toJson(QJsonDocument::Compact));
    // QSaveFile remembers a failed write and then refuses to commit, so the write above needs no
    // check.
    if (!file.commit()) {
        qWarning("journal %s cannot be written: %s", qPrintable(m_path),
                 qPrintable(file.errorString()));
        return false;
    }
    return true;
}
