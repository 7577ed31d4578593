/*
 * Answers HTTP requests on a loopback socket from one thread that waits in poll. The constructor
 * opens the socket and the stop pipe and then starts serve(), which gathers each connection's
 * bytes in a buffer of its own and replies once a whole request is there. The first receive time
 * passes to the caller's thread through the atomic m_firstRequestNs, which is set only while it
 * holds -1, so expectNext() has to come before each measured start.
 */
#include "grades_server.h"

#include <QString>
#include <arpa/inet.h>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// The bench takes its start time from the same clock, so the two can be subtracted.
qint64 realtimeNs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The connection stays open after an answer, so Content-Length is what tells the client where the
// body ends.
QByteArray answer(const QByteArray& body) {
    return QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\n"
                      "Content-Length: ") +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// Reads what has come on a connection; the kernel's receive time of it into *receivedNs.
// False when the connection has ended.
bool readSome(int connection, QByteArray& buffer, qint64* receivedNs) {
    char bytes[65536];
    iovec vector{bytes, sizeof bytes};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
    msghdr message{};
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t got = recvmsg(connection, &message, MSG_DONTWAIT);
    if (got <= 0)
        return false;
    buffer.append(bytes, got);
    *receivedNs = realtimeNs(); // when no receive time is given: when it was read
    for (cmsghdr* part = CMSG_FIRSTHDR(&message); part; part = CMSG_NXTHDR(&message, part)) {
        // Copied out with memcpy, since the data of a control message need not be aligned for a
        // timespec.
        if (part->cmsg_level == SOL_SOCKET && part->cmsg_type == SO_TIMESTAMPNS) {
            timespec received{};
            std::memcpy(&received, CMSG_DATA(part), sizeof received);
            *receivedNs = qint64(received.tv_sec) * 1000000000 + received.tv_nsec;
        }
    }
    return true;
}

// Takes the whole requests off the front of buffer and gives the answer to each.
QByteArray answersTo(QByteArray& buffer, const QByteArray& grades) {
    QByteArray out;
    // One read may hold several requests or part of one: whole ones are answered in order, and an
    // unfinished one stays in buffer for the next read.
    for (;;) {
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return out;
        // Lower case, so that header names match however the client writes them; the path below is
        // compared in lower case for the same reason.
        const QByteArray head = buffer.first(headEnd).toLower();
        const qsizetype at = head.indexOf("content-length:");
        const qsizetype length =
            at < 0 ? 0 : head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toLongLong();
        // With a head of 60 bytes and a content-length of 10, the request is whole at 60 + 4 + 10
        // = 74 bytes.
        if (buffer.size() < headEnd + 4 + length)
            return out;
        const QByteArray line =
            head.first(head.indexOf('\r') < 0 ? head.size() : head.indexOf('\r'));
        out += answer(line.contains("/getgrades.php") ? grades : QByteArray("[]"));
        buffer.remove(0, headEnd + 4 + length);
    }
}

bool sendAll(int connection, const QByteArray& bytes) {
    // send may take only part of the bytes, so it goes on from where it stopped; MSG_NOSIGNAL
    // makes a client that has gone an error here instead of a SIGPIPE that ends the bench.
    for (qsizetype sent = 0; sent < bytes.size();) {
        const ssize_t n =
            send(connection, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

} // namespace

GradesServer::GradesServer(QByteArray grades)
    : m_grades(std::move(grades)) {
    m_socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(m_socket, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on); // accepted ones inherit it
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is left at 0, so the kernel picks a free one and getsockname reads it back. On a
    // failure m_port stays 0 and no thread runs.
    if (bind(m_socket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(m_socket, 16) != 0 ||
        getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        pipe2(m_stop, O_CLOEXEC) != 0)
        return;
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
}

GradesServer::~GradesServer() {
    // The thread must have ended before the descriptors it polls are closed.
    if (m_thread.joinable()) {
        const char stop = 0;
        (void)!write(m_stop[1], &stop, 1);
        m_thread.join();
    }
    for (const int fd : {m_socket, m_stop[0], m_stop[1]}) {
        if (fd >= 0)
            close(fd);
    }
}

void GradesServer::serve() {
    std::map<int, QByteArray> connections; // each with what has come of its next request
    for (;;) {
        // Built anew each turn: the stop pipe at 0, the listening socket at 1, the connections
        // from 2 on.
        std::vector<pollfd> watched{{m_stop[0], POLLIN, 0}, {m_socket, POLLIN, 0}};
        for (const auto& [connection, buffer] : connections)
            watched.push_back({connection, POLLIN, 0});
        if (poll(watched.data(), watched.size(), -1) < 0)
            continue;
        if (watched[0].revents != 0)
            break;
        for (std::size_t i = 2; i < watched.size(); ++i) {
            if (watched[i].revents == 0)
                continue;
            const int connection = watched[i].fd;
            QByteArray& buffer = connections[connection];
            qint64 received = -1;
            const bool open = readSome(connection, buffer, &received);
            qint64 none = -1;
            // Succeeds only from -1: once 500 is stored, a later 700 leaves it. A failed exchange
            // overwrites none, so it is set afresh for each read.
            if (open)
                m_firstRequestNs.compare_exchange_strong(none, received);
            if (!open || !sendAll(connection, answersTo(buffer, m_grades))) {
                close(connection);
                connections.erase(connection);
            }
        }
        if (watched[1].revents != 0) {
            const int connection = accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0)
                connections[connection];
        }
    }
    for (const auto& [connection, buffer] : connections)
        close(connection);
}
