#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <functional>

class QTcpSocket;

// A tiny HTTP/1.1 server on 127.0.0.1 for what a real server cannot be made
// to do (5xx, redirects, silence, answers without end). It answers each
// request with the next scripted answer and closes the connection, and
// records what it was asked. With no answer scripted it uses its responder,
// if any; otherwise it accepts and stays silent. It runs on the thread's
// event loop, which a waiting client keeps turning.
class ScriptedServer
{
public:
    struct Seen
    {
        QByteArray method;
        QByteArray path;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        QByteArray header(const QByteArray& name) const;
    };

    ScriptedServer();
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    // A whole answer: the status line, `headers` ("Name: value\r\n" each),
    // Content-Length and Connection: close, and `body`.
    void answer(int status, const QByteArray& headers = {}, const QByteArray& body = {});
    // Exactly these bytes (then the connection closes).
    void answerRaw(const QByteArray& bytes);
    // An answer that does not end: `head` (status line and headers, without
    // a length), then `piece` over and over, as fast as the client takes
    // it, until `total` bytes were sent or the client goes away.
    void answerEndless(const QByteArray& head, const QByteArray& piece, qint64 total);
    // Answers what the script does not: the bytes to send (empty: silence).
    void respondWith(std::function<QByteArray(const Seen&)> responder);

    QUrl url(const QString& path = QStringLiteral("/")) const;
    quint16 port() const { return m_server.serverPort(); }
    int connections() const { return m_connections; }
    const QList<Seen>& seen() const { return m_seen; }
    // Bytes of every answer handed to the network so far.
    qint64 bytesSent() const { return m_sent; }

private:
    struct Answer
    {
        QByteArray bytes;
        QByteArray piece; // an endless answer's repeated part
        qint64 total = 0;
    };
    void serve(QTcpSocket* socket);
    void feed(QTcpSocket* socket);

    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QHash<QTcpSocket*, Answer> m_endless; // answers still being sent
    QHash<QTcpSocket*, qint64> m_queued;  // bytes handed to each endless socket
    QList<Answer> m_script;
    std::function<QByteArray(const Seen&)> m_responder;
    QList<Seen> m_seen;
    int m_connections = 0;
    qint64 m_sent = 0;
};
