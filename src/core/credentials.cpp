// HTTP Basic values and the passwords in the keyring.
#include "credentials.h"

#include <memory>
#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

using namespace Qt::StringLiterals;

namespace {

const QString service = u"zachet"_s;

QString keyOf(const ServerAddress& server, const QString& name) {
    return name + u" @ "_s + serverText(server);
}

// A job resumes its awaiter inside its own signal: it goes on a later turn.
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};
template <typename Job> using JobPointer = std::unique_ptr<Job, DeleteLater>;

template <typename Job> JobPointer<Job> newJob(const QString& key) {
    JobPointer<Job> job(new Job(service));
    job->setAutoDelete(false);
    job->setKey(key);
    return job;
}

QCoro::Task<QKeychain::Error> finish(QKeychain::Job* job) {
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    co_return job->error();
}

} // namespace

QByteArray basicLoginValue(const QString& name, const QString& password) {
    return "Basic " + (name + u':' + password).toUtf8().toBase64();
}

QCoro::Task<bool> keyringAvailable() {
    const auto job = newJob<QKeychain::ReadPasswordJob>(u"keyring check"_s);
    const QKeychain::Error error = co_await finish(job.get());
    co_return error == QKeychain::NoError || error == QKeychain::EntryNotFound;
}

QCoro::Task<std::optional<QString>> keptPassword(ServerAddress server, QString name) {
    const auto job = newJob<QKeychain::ReadPasswordJob>(keyOf(server, name));
    const QKeychain::Error error = co_await finish(job.get());
    if (error != QKeychain::NoError) {
        if (error != QKeychain::EntryNotFound)
            qWarning("no password read from the keyring: %s", qPrintable(job->errorString()));
        co_return std::nullopt;
    }
    co_return job->textData();
}

QCoro::Task<bool> keepPassword(ServerAddress server, QString name, QString password) {
    const auto job = newJob<QKeychain::WritePasswordJob>(keyOf(server, name));
    job->setTextData(password);
    const QKeychain::Error error = co_await finish(job.get());
    if (error != QKeychain::NoError)
        qWarning("the password was not kept in the keyring: %s", qPrintable(job->errorString()));
    co_return error == QKeychain::NoError;
}

QCoro::Task<> forgetPassword(ServerAddress server, QString name) {
    const auto job = newJob<QKeychain::DeletePasswordJob>(keyOf(server, name));
    co_await finish(job.get());
}
