/*
 * Bytes gather in a buffer for each connection until serve() finds a whole request in it, records
 * it, runs the hook, takes a due failure and then lets apply() change the data and give the
 * answer. Where a fault is checked, before or after apply(), decides whether the change is stored.
 * Tests and questions lie in separate containers, joined by the test's tableName. A connection
 * carries one request, as its answer says Connection: close and the socket is closed behind it.
 */
#include "memory_server.h"

#include "open_exchanges.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QUrlQuery>
#include <memory>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

QByteArray response(int status, const QByteArray& body,
                    const QByteArray& type = "application/json; charset=utf-8") {
    // The size is counted in bytes, not characters, so a Cyrillic body in UTF-8 gets a right
    // Content-Length.
    return "HTTP/1.1 " + QByteArray::number(status) + " Memory\r\nContent-Type: " + type +
           "\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

QByteArray jsonArray(const QList<QJsonObject>& objects) {
    QJsonArray array;
    for (const QJsonObject& object : objects)
        array.append(object);
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// Form fields as a browser's server reads them: '+' a space, percent escapes as UTF-8.
QHash<QString, QString> formFields(const QByteArray& body) {
    QByteArray spaced = body;
    // Done before the percent escapes are decoded, so a real plus survives: "2+%2B+2" becomes "2
    // %2B 2" and then "2 + 2".
    spaced.replace('+', ' ');
    QHash<QString, QString> fields;
    // Of a field sent twice the later value stays, as insert() replaces.
    for (const auto& [key, value] :
         QUrlQuery(QString::fromLatin1(spaced)).queryItems(QUrl::FullyDecoded))
        fields.insert(key, value);
    return fields;
}

// The fields a posted question is stored with; one missing from the form is stored as an empty
// text.
const QStringList questionKeys{u"type"_s,          u"question"_s,   u"score"_s,       u"answers"_s,
                               u"correctAnswer"_s, u"comparable"_s, u"comparableTo"_s};

} // namespace

MemoryServer::MemoryServer() {
    connect(&m_server, &QTcpServer::newConnection, this, &MemoryServer::onConnection);
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        qFatal("memory server cannot listen: %s", qPrintable(m_server.errorString()));
    // Kept apart from the listener, which forgets its port once closed, so that comeBack() can
    // take the same one again.
    m_port = m_server.serverPort();
}

MemoryServer::~MemoryServer() = default;

void MemoryServer::addTest(const QJsonObject& test) {
    m_tests.append(test);
}

void MemoryServer::addQuestion(const QString& tableName, const QJsonObject& question) {
    m_questions[tableName].append(question);
}

// `nth` must be at least 1, as takeFailure() lowers the counter before comparing it with 0.
void MemoryServer::fail(const QByteArray& path, Fault fault, int nth, int status) {
    m_failures.append(Failure{path, nth, fault, status});
}

QList<QByteArray> MemoryServer::paths() const {
    QList<QByteArray> result;
    for (const Request& request : m_requests)
        result.append(request.path);
    return result;
}

qsizetype MemoryServer::count(const QByteArray& path) const {
    return paths().count(path);
}

QStringList MemoryServer::openExchanges() const {
    return ::openExchanges(*this);
}

void MemoryServer::dropOpenConnections() {
    for (QTcpSocket* socket : findChildren<QTcpSocket*>())
        socket->abort();
}

void MemoryServer::onConnection() {
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        auto buffer = std::make_shared<QByteArray>();
        // A pending socket comes as a child of m_server; openExchanges() and dropOpenConnections()
        // search this object's children, so without the move they would find none.
        socket->setParent(this);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            serve(socket, *buffer);
        });
    }
}

std::optional<MemoryServer::Failure> MemoryServer::takeFailure(const QByteArray& path) {
    std::optional<Failure> due;
    for (qsizetype i = 0; i < m_failures.size(); ++i) {
        Failure& failure = m_failures[i];
        if (failure.path != path)
            continue;
        // Every failure of this path counts the request, also after one is found due: with
        // failures set for the 1st and 2nd request, the first request takes one and brings the
        // other down to 1. When two fall due together, the one added first is taken.
        if (--failure.remaining == 0 && !due) {
            due = failure;
            // The next failure moves into the freed place, so the index steps back or that one
            // would miss its count. `failure` must not be used after this; `due` holds a copy.
            m_failures.removeAt(i--);
        }
    }
    return due;
}

void MemoryServer::serve(QTcpSocket* socket, QByteArray& buffer) {
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    // The bytes stay in the buffer, and the next readyRead tries again from its start.
    if (headEnd < 0)
        return;
    const QByteArray head = buffer.first(headEnd);
    qsizetype length = 0;
    for (const QByteArray& line : head.split('\n')) {
        // 15 is the length of "content-length:", and trimmed() also drops the '\r' that the split
        // leaves. Without this header the length stays 0.
        if (line.toLower().startsWith("content-length:"))
            length = line.mid(15).trimmed().toLongLong();
    }
    // The 4 is the empty line's "\r\n\r\n": a head of 100 bytes with a length of 20 needs 124
    // bytes.
    if (buffer.size() < headEnd + 4 + length)
        return;
    const QList<QByteArray> requestLine = head.first(head.indexOf("\r\n")).split(' ');
    Request request{
        requestLine.value(0), requestLine.value(1), buffer.mid(headEnd + 4, length), {}};
    request.form = formFields(request.body);
    buffer.clear();
    // Named before any fault is applied, so a connection left silent is listed by its request.
    nameExchange(*socket, request.method, request.path);
    m_requests.append(request);
    // The hook runs before the failure is looked up and the data read, so what it changes shows in
    // this very answer, and a fail() it calls with `nth` 1 strikes this request.
    if (m_onRequest)
        m_onRequest(request);

    const std::optional<Failure> failure = takeFailure(request.path);
    if (failure && failure->fault == Fault::Silent)
        return;
    if (failure && failure->fault == Fault::Closed) {
        socket->abort();
        return;
    }
    if (failure && failure->fault == Fault::Status) {
        // No type is passed, so this HTML goes out labelled as JSON.
        socket->write(response(failure->status, "<html>refused</html>"));
        socket->disconnectFromHost();
        return;
    }
    if (failure && failure->fault == Fault::Refused) {
        socket->write(response(failure->status, "Тест другого учителя: petrova\n"_ba,
                               "text/plain; charset=utf-8"));
        socket->disconnectFromHost();
        return;
    }
    // The change is made here: the faults above leave the data as it was, those below lose or
    // delay only the answer.
    const auto [status, body] = apply(request);
    if (failure && failure->fault == Fault::SilentStored)
        return;
    if (failure && failure->fault == Fault::ClosedStored) {
        socket->abort();
        return;
    }
    if (failure && failure->fault == Fault::Late) {
        // The answer's bytes are built now, so later changes to the data do not reach them.
        m_late.append({request.path, socket, response(status, body)});
        return;
    }
    send(*socket, response(status, body));
}

void MemoryServer::send(QTcpSocket& socket, const QByteArray& answer) {
    socket.write(answer);
    // Closes only after the written bytes have gone out, unlike abort(), which drops them.
    socket.disconnectFromHost();
}

void MemoryServer::releaseLate(const QByteArray& path) {
    m_late.removeIf([&](const LateAnswer& late) {
        if (late.path != path)
            return false;
        // Null when the client gave up and the socket was deleted meanwhile; the held answer is
        // then dropped unsent.
        if (late.socket)
            send(*late.socket, late.answer);
        return true;
    });
}

// Chosen by path alone, the method is not looked at; an unknown path gives 404 and changes
// nothing.
std::pair<int, QByteArray> MemoryServer::apply(const Request& request) {
    const QHash<QString, QString>& form = request.form;
    const QString table = form.value(u"tableName"_s);
    if (request.path == "/getGrades.php")
        return {200, "[]"};
    if (request.path == "/get_top_data.php")
        return {200, jsonArray(m_tests)};
    if (request.path == "/getFullTestData.php")
        return {200, jsonArray(m_questions.value(table))};
    if (request.path == "/postTest.php") {
        // A tableName already taken is refused with 409, and the stored test stays as it was.
        for (const QJsonObject& test : std::as_const(m_tests)) {
            if (test.value(u"tableName"_s).toString() == table)
                return {409, "{}"};
        }
        // The form and the list name the scores differently: score5 arrives, score_for_5 is
        // stored.
        m_tests.append({{u"testName"_s, form.value(u"testName"_s)},
                        {u"tableName"_s, table},
                        {u"score_for_5"_s, form.value(u"score5"_s)},
                        {u"score_for_4"_s, form.value(u"score4"_s)},
                        {u"score_for_3"_s, form.value(u"score3"_s)},
                        {u"score_for_2"_s, form.value(u"score2"_s)},
                        {u"class"_s, form.value(u"class"_s)},
                        {u"author"_s, form.value(u"author"_s)}});
        return {200, "{}"};
    }
    if (request.path == "/removeTest.php") {
        m_tests.removeIf([&](const QJsonObject& test) {
            return test.value(u"tableName"_s).toString() == table;
        });
        // When the questions are kept, a test posted later under the same tableName begins with
        // the old ones.
        if (!m_keepsRemovedQuestions)
            m_questions.remove(table);
        return {200, "{}"};
    }
    if (request.path == "/postQuestion.php") {
        QJsonObject question;
        for (const QString& key : questionKeys)
            question.insert(key, form.value(key));
        m_questions[table].append(question);
        return {200, "{}"};
    }
    if (request.path == "/removeQuestion.php") {
        const QString text = form.value(u"question"_s);
        // Questions are known by their text, so all of the table's questions with this text go at
        // once.
        m_questions[table].removeIf(
            [&](const QJsonObject& question) { return question.value(u"question"_s) == text; });
        return {200, "{}"};
    }
    return {404, "{}"};
}
