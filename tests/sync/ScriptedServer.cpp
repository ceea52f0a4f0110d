/*
 * Runs a local HTTP/1.1 server whose answers a test scripts in advance. Each accepted socket gets
 * three handlers: readyRead calls serve(), bytesWritten counts sent bytes and tops up endless
 * answers through feed(), and disconnected drops that socket's endless state. serve() buffers
 * until one whole request (head plus Content-Length body) has arrived, records it in m_seen, and
 * writes the next scripted answer, or else the responder's bytes. Scripted answers are taken in
 * order, one per request, across all connections.
 */
#include "ScriptedServer.h"

#include <QTcpSocket>

using namespace Qt::Literals::StringLiterals;

namespace {

// How much of an endless answer waits in the socket at a time.
constexpr qint64 kAhead = qint64(1) << 20;

} // namespace

QByteArray ScriptedServer::Seen::header(const QByteArray& name) const
{
    // Names are compared case-insensitively and the first match wins; an absent header gives an
    // empty array.
    for (const auto& [n, v] : headers) {
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    }
    return {};
}

ScriptedServer::ScriptedServer()
{
    // Port 0 lets the system choose; port() and url() report the chosen one.
    m_server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            ++m_connections;
            QObject::connect(socket, &QTcpSocket::readyRead, socket,
                             [this, socket] { serve(socket); });
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket](qint64 n) {
                m_sent += n;
                if (m_endless.contains(socket))
                    feed(socket);
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                m_endless.remove(socket);
                m_queued.remove(socket);
            });
        }
    });
}

ScriptedServer::~ScriptedServer()
{
    // The sockets go before the members their signals reach.
    for (QTcpSocket* socket : m_server.findChildren<QTcpSocket*>()) {
        QObject::disconnect(socket, nullptr, nullptr, nullptr);
        delete socket;
    }
}

void ScriptedServer::answer(int status, const QByteArray& headers, const QByteArray& body)
{
    // For example, answer(503) gives "HTTP/1.1 503 Scripted\r\nContent-Length: 0\r\nConnection:
    // close\r\n\r\n"; each line of `headers` must already end in "\r\n".
    answerRaw("HTTP/1.1 " + QByteArray::number(status) + " Scripted\r\n" + headers +
              "Content-Length: " + QByteArray::number(body.size()) +
              "\r\nConnection: close\r\n\r\n" + body);
}

void ScriptedServer::answerRaw(const QByteArray& bytes)
{
    m_script.append({bytes, {}, 0});
}

void ScriptedServer::answerEndless(const QByteArray& head, const QByteArray& piece, qint64 total)
{
    // A non-empty piece marks the answer as endless; with an empty piece, serve() treats it like
    // answerRaw.
    m_script.append({head, piece, total});
}

void ScriptedServer::respondWith(std::function<QByteArray(const Seen&)> responder)
{
    m_responder = std::move(responder);
}

QUrl ScriptedServer::url(const QString& path) const
{
    return QUrl(u"http://127.0.0.1:%1%2"_s.arg(m_server.serverPort()).arg(path));
}

void ScriptedServer::serve(QTcpSocket* socket)
{
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    // The head is not complete until the blank line, so partial reads just wait for more.
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    Seen seen;
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    // The request line is split on spaces; missing parts leave the method or path empty.
    const QList<QByteArray> first = lines.first().trimmed().split(' ');
    seen.method = first.value(0);
    seen.path = first.value(1);
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray name = lines[i].left(colon).trimmed();
        const QByteArray value = lines[i].mid(colon + 1).trimmed();
        seen.headers.append({name, value});
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            length = value.toLongLong();
    }
    // Waits for the whole body: a head ending at 100 with Content-Length 20 needs 124 buffered
    // bytes.
    if (buffer.size() < end + 4 + length)
        return;
    seen.body = buffer.mid(end + 4, length);
    buffer.clear();
    m_seen.append(seen);
    Answer next;
    if (!m_script.isEmpty())
        next = m_script.takeFirst();
    else if (m_responder)
        next.bytes = m_responder(seen);
    // With no script and no responder, or an empty reply, the connection stays open and
    // unanswered.
    if (next.bytes.isEmpty())
        return; // silent
    socket->write(next.bytes);
    if (next.piece.isEmpty()) {
        socket->disconnectFromHost();
        return;
    }
    // The count starts at the head's size, so `total` includes the head: a 40-byte head, 10-byte
    // pieces and a total of 100 send six pieces, then close.
    m_queued[socket] = next.bytes.size();
    m_endless.insert(socket, next);
    feed(socket);
}

void ScriptedServer::feed(QTcpSocket* socket)
{
    const Answer& a = m_endless[socket];
    qint64& queued = m_queued[socket];
    while (socket->bytesToWrite() < kAhead && queued < a.total) {
        socket->write(a.piece);
        queued += a.piece.size();
    }
    if (queued >= a.total) {
        m_endless.remove(socket);
        socket->disconnectFromHost();
    }
}
