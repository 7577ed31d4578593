#include "server_threads.h"

#include "storage.h"

#include <QThread>
#include <future>

using namespace Qt::StringLiterals;

namespace {

// One thread of the server: what it serves with is made, used and deleted in this thread, as
// Qt's database connections and sockets must be.
class ServerThread final : public QThread {
    Q_DISABLE_COPY_MOVE(ServerThread)

public:
    ServerThread(const ServerThreads::Setup& setup, qintptr listening)
        : m_setup(setup)
        , m_listening(listening) {}

    // Empty once the thread serves, the reason when it cannot.
    std::future<QString> ready() { return m_ready.get_future(); }

protected:
    void run() override {
        QString error;
        // The main thread made or migrated the schema already; this only connects.
        const std::unique_ptr<Storage> storage = Storage::open(m_setup.databaseLocation, &error);
        if (!storage)
            return m_ready.set_value(u"cannot open the database: "_s + error);
        ZachetServer server(*storage, m_setup.log, m_setup.policy, nullptr, m_setup.shared);
        server.setSecurityLog(m_setup.securityLog);
        if (!server.acceptOn(m_listening, &error, {}, m_setup.tls ? &*m_setup.tls : nullptr))
            return m_ready.set_value(u"cannot accept on the socket: "_s + error);
        m_ready.set_value({});
        exec();
    }

private:
    const ServerThreads::Setup& m_setup;
    qintptr m_listening;
    std::promise<QString> m_ready;
};

} // namespace

ServerThreads::ServerThreads(Setup setup)
    : m_setup(std::move(setup)) {}

ServerThreads::~ServerThreads() {
    for (QThread* thread : std::as_const(m_threads))
        thread->quit();
    for (QThread* thread : std::as_const(m_threads)) {
        thread->wait();
        delete thread;
    }
}

bool ServerThreads::start(int count, qintptr listening, QString* error) {
    for (int i = 0; i < count; ++i) {
        auto* thread = new ServerThread(m_setup, listening);
        thread->setObjectName(u"server %1"_s.arg(i + 1));
        std::future<QString> ready = thread->ready();
        m_threads.append(thread);
        thread->start();
        if (const QString problem = ready.get(); !problem.isEmpty()) {
            *error = problem;
            return false;
        }
    }
    return true;
}
