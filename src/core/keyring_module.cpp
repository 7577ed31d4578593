// The keyring's module: passwords through QtKeychain (Secret Service or KWallet).
#include "keyring_calls.h"

#include <memory>
#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

using namespace Qt::StringLiterals;

namespace {

const QString service = u"zachet"_s;

// A job resumes its awaiter inside its own signal: it goes on a later turn.
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

std::unique_ptr<QKeychain::Job, DeleteLater> newJob(KeyringWork work, const QString& key,
                                                    const QString& text) {
    QKeychain::Job* job = nullptr;
    switch (work) {
    case KeyringWork::Read:
        job = new QKeychain::ReadPasswordJob(service);
        break;
    case KeyringWork::Write: {
        auto* write = new QKeychain::WritePasswordJob(service);
        write->setTextData(text);
        job = write;
        break;
    }
    case KeyringWork::Forget:
        job = new QKeychain::DeletePasswordJob(service);
        break;
    }
    // QtKeychain jobs delete themselves after finishing by default. This one belongs to the
    // unique_ptr, and useKeyring still reads its error and text after the signal.
    job->setAutoDelete(false);
    job->setKey(key);
    return std::unique_ptr<QKeychain::Job, DeleteLater>(job);
}

QCoro::Task<KeyringAnswer> useKeyring(KeyringWork work, QString key, QString text) {
    const auto job = newJob(work, key, text);
    // The job does its work from the event loop, so finished cannot be emitted before the next
    // line waits for it.
    job->start();
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    switch (job->error()) {
    case QKeychain::NoError:
        // The cast gives null for write and forget jobs, which have no text to hand back.
        if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(job.get()))
            co_return KeyringAnswer{KeyringAnswer::Done, read->textData(), {}};
        co_return KeyringAnswer{KeyringAnswer::Done, {}, {}};
    case QKeychain::EntryNotFound:
        co_return KeyringAnswer{KeyringAnswer::NotFound, {}, {}};
    default:
        co_return KeyringAnswer{KeyringAnswer::Failed, {}, job->errorString()};
    }
}

} // namespace

// C linkage keeps the symbol's name unmangled, so it can be resolved by plain text. The name must
// stay equal to keyringEntryName in keyring_calls.h.
extern "C" Q_DECL_EXPORT KeyringCall zachetKeyringCall() {
    return &useKeyring;
}
