#pragma once

#include <QByteArray>
#include <QList>

class QProcess;

// A server in a process of its own for the screen benches: its copy of an answer, its socket's
// buffers and its writing are then none of the client's, whose memory and turns alone are
// measured. It gives the prepared answers in turn, one a connection whatever the path (the last
// one stays), and ends when its input is closed. Returns its port, or 0 when it did not start.
quint16 startAnsweringServer(QProcess& server, const QList<QByteArray>& answers);
