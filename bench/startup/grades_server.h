#pragma once

// The start-up bench's server, on 127.0.0.1 in a thread of its own: it notes when the first
// bytes of a request arrive, by the kernel's receive time of them (SO_TIMESTAMPNS, on the
// real-time clock: the receive time, not the time this process next gets the processor), and
// answers every request, the grades with the answer it was given and anything else with an
// empty list, on connections kept open.
#include <QByteArray>
#include <atomic>
#include <thread>

class GradesServer {
public:
    explicit GradesServer(QByteArray grades);
    ~GradesServer();
    GradesServer(const GradesServer&) = delete;
    GradesServer& operator=(const GradesServer&) = delete;

    int port() const { return m_port; }
    // Forgets the request noted, for the next process's.
    void expectNext() { m_firstRequestNs = -1; }
    // The receive time of the first request since expectNext, or -1 while none has come.
    qint64 firstRequestNs() const { return m_firstRequestNs; }

private:
    void serve();

    QByteArray m_grades;
    int m_socket = -1;
    int m_port = 0;
    int m_stop[2] = {-1, -1}; // a pipe: a byte on it ends serve()
    std::atomic<qint64> m_firstRequestNs{-1};
    std::thread m_thread;
};
