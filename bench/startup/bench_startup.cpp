// Start-up: from a process's start to its first request at the server, zachet against a bare Qt
// window that sends one GET (bare_window), in turns within one run, medians of 15 each. The
// server here only notes when a request's first bytes arrive, by the kernel's receive time of
// them; each process is then ended.
//
//   bench_startup [--rounds N]
#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

qint64 realtimeNs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

double median(QList<qint64> values) {
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? -1 : values.at(values.size() / 2) / 1e6;
}

// A listening socket on 127.0.0.1 whose connections note when the kernel received their bytes
// (SO_TIMESTAMPNS, on the real-time clock): the receive time, not the time this process next
// gets the processor, which a program that goes on working after its request would delay.
class ArrivalServer {
public:
    ArrivalServer() {
        m_socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        setsockopt(m_socket, SOL_SOCKET, SO_TIMESTAMPNS, &on,
                   sizeof on); // accepted ones inherit it
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(m_socket, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            listen(m_socket, 8) == 0 &&
            getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~ArrivalServer() { close(m_socket); }
    ArrivalServer(const ArrivalServer&) = delete;
    ArrivalServer& operator=(const ArrivalServer&) = delete;

    int port() const { return m_port; }

    // The receive time of the first bytes to come on any new connection, or -1 when none come by
    // then. Connections left from an earlier process are closed first.
    qint64 nextRequestAtNs(qint64 untilNs) const {
        std::vector<pollfd> sockets{{m_socket, POLLIN, 0}};
        qint64 received = -1;
        while (received < 0 && waitReadable(sockets, untilNs)) {
            for (std::size_t i = 1; i < sockets.size() && received < 0; ++i) {
                if (sockets[i].revents != 0)
                    received = firstBytesAtNs(sockets[i].fd);
            }
            if (sockets[0].revents != 0) {
                const int connection = accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
                if (connection >= 0)
                    sockets.push_back({connection, POLLIN, 0});
            }
        }
        for (std::size_t i = 1; i < sockets.size(); ++i)
            close(sockets[i].fd);
        return received;
    }

    // Closes the connections waiting to be accepted.
    void drop() const {
        pollfd waiting{m_socket, POLLIN, 0};
        while (poll(&waiting, 1, 0) == 1) {
            const int connection = accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                return;
            close(connection);
        }
    }

private:
    static bool waitReadable(std::vector<pollfd>& sockets, qint64 untilNs) {
        const qint64 left = (untilNs - realtimeNs()) / 1000000;
        return left > 0 && poll(sockets.data(), sockets.size(), int(left)) > 0;
    }

    static qint64 firstBytesAtNs(int connection) {
        char bytes[512];
        iovec vector{bytes, sizeof bytes};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
        msghdr message{};
        message.msg_iov = &vector;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        if (recvmsg(connection, &message, MSG_DONTWAIT) <= 0)
            return -1; // closed without a byte
        for (cmsghdr* part = CMSG_FIRSTHDR(&message); part; part = CMSG_NXTHDR(&message, part)) {
            if (part->cmsg_level == SOL_SOCKET && part->cmsg_type == SO_TIMESTAMPNS) {
                timespec received{};
                std::memcpy(&received, CMSG_DATA(part), sizeof received);
                return qint64(received.tv_sec) * 1000000000 + received.tv_nsec;
            }
        }
        return realtimeNs(); // no receive time given: when it was read
    }

    int m_socket = -1;
    int m_port = 0;
};

// Nanoseconds from the program's start to the first bytes of its request, or -1 after 20 s.
qint64 untilFirstRequest(const ArrivalServer& server, const QString& program,
                         const QStringList& arguments, const QProcessEnvironment& environment) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    server.drop();
    const qint64 started = realtimeNs();
    process.start(program, arguments);
    const qint64 received = server.nextRequestAtNs(started + 20 * qint64(1000000000));
    process.kill();
    process.waitForFinished(5000);
    return received < 0 ? -1 : received - started;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    int rounds = 15;
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "--rounds") == 0)
            rounds = QByteArray(argv[i + 1]).toInt();
    }
    const ArrivalServer server;
    if (server.port() == 0)
        return 1;
    const QString address = u"127.0.0.1:%1"_s.arg(server.port());
    const QString bin = QCoreApplication::applicationDirPath();
    // Both offscreen, each with data and runtime folders of its own run, as a first start.
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    environment.insert(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s));
    environment.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
    environment.insert(u"XDG_RUNTIME_DIR"_s, home.path());

    const struct {
        const char* name;
        QString program;
        QStringList arguments;
    } programs[2] = {
        {"bare Qt window, one GET",
         bin + u"/bare_window"_s,
         {u"http://%1/getGrades.php"_s.arg(address)}},
        {"zachet, its first request", QStringLiteral(ZACHET_PATH), {u"--server"_s, address}},
    };
    QList<qint64> figures[2];
    // In turns, so that the machine's drift over the run weighs on both alike, each first in every
    // other round, so that neither always follows the other; one start of each first, unmeasured,
    // to bring the libraries into the page cache.
    for (int round = -1; round < rounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            const int which = round % 2 == 0 ? turn : 1 - turn;
            const qint64 took = untilFirstRequest(server, programs[which].program,
                                                  programs[which].arguments, environment);
            if (took < 0) {
                std::fprintf(stderr, "%s: no request within 20 s\n", programs[which].name);
                return 1;
            }
            if (round >= 0)
                figures[which].append(took);
        }
    }
    std::printf("start → first request at the server, offscreen, medians of %d starts each\n",
                rounds);
    for (int which = 0; which < 2; ++which)
        std::printf("  %-28s %7.1f ms\n", programs[which].name, median(figures[which]));
    std::printf("  ratio zachet / bare window  %7.2f× (target ≤ 1.0×)\n",
                median(figures[1]) / median(figures[0]));
    return 0;
}
