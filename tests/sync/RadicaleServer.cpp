/*
 * Runs a radicale process as a local CardDAV/CalDAV server for tests. start() picks a free port
 * with closedPort() and has Impl write an htpasswd file and a config into its temporary folder.
 * With TLS it first has openssl make a self-signed certificate and keeps its SHA-256 fingerprint.
 * It then launches radicale and polls the port until it answers, retrying on a new port if the
 * process exits. Impl holds the shared state (users, port, TLS flag, fingerprint, collected
 * output), and the make* methods send an extended MKCOL, built by mkcolBody, through DavClient as
 * the owning user.
 */
#include "RadicaleServer.h"

#include "sync/DavClient.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QXmlStreamWriter>

#include <csignal>
#include <sys/prctl.h>

using namespace Qt::Literals::StringLiterals;

struct RadicaleServer::Impl
{
    QTemporaryDir dir;
    // Name/password pairs in the order added; writeConfig writes them all, and makeCollection
    // takes the password of the last pair with a matching name.
    QList<QPair<QString, QString>> users;
    // Mutable so that the const log() can read what the process has printed.
    mutable QProcess process;
    // Zero until start() picks a port, and also when closedPort() could not get one.
    quint16 port = 0;
    bool tls = false;
    // Empty unless a TLS start made a certificate; makeCollection trusts a fingerprint only when
    // this is non-empty.
    QByteArray fingerprint;
    mutable QByteArray output; // radicale's own messages, shown when it fails

    QString path(const QString& name) const { return dir.filePath(name); }

    bool writeFile(const QString& name, const QByteArray& bytes)
    {
        QFile f(path(name));
        // False when the file cannot be opened or fewer bytes were written than given.
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
    }

    bool makeCertificate(QString* error)
    {
        QProcess openssl;
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        openssl.start(u"openssl"_s,
                      {u"req"_s, u"-x509"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s, u"-keyout"_s,
                       path(u"key.pem"_s), u"-out"_s, path(u"cert.pem"_s), u"-subj"_s,
                       u"/CN=127.0.0.1"_s, u"-addext"_s, u"subjectAltName=IP:127.0.0.1"_s,
                       u"-days"_s, u"2"_s});
        // A run longer than 60 seconds, a crash or a non-zero exit all fail, with openssl's merged
        // output as the message.
        if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit ||
            openssl.exitCode() != 0) {
            if (error)
                *error = u"openssl could not make a certificate: "_s +
                         QString::fromLocal8Bit(openssl.readAll());
            return false;
        }
        QFile cert(path(u"cert.pem"_s));
        // These two failures return false without setting `error`.
        if (!cert.open(QIODevice::ReadOnly))
            return false;
        const QList<QSslCertificate> certs = QSslCertificate::fromData(cert.readAll(), QSsl::Pem);
        if (certs.isEmpty())
            return false;
        // Lower-case hex of the SHA-256 digest, the form that certificateFingerprint() hands out
        // and DavClient is given as trusted.
        fingerprint = certs.first().digest(QCryptographicHash::Sha256).toHex();
        return true;
    }

    bool writeConfig()
    {
        QByteArray htpasswd;
        for (const auto& [name, password] : std::as_const(users))
            htpasswd += name.toUtf8() + ':' + password.toUtf8() + '\n';
        if (!writeFile(u"users"_s, htpasswd))
            return false;
        QByteArray config;
        config += "[server]\nhosts = 127.0.0.1:" + QByteArray::number(port) + "\n";
        if (tls) {
            config += "ssl = True\ncertificate = " + path(u"cert.pem"_s).toUtf8() +
                      "\nkey = " + path(u"key.pem"_s).toUtf8() + "\n";
        }
        config += "[auth]\ntype = htpasswd\nhtpasswd_filename = " + path(u"users"_s).toUtf8() +
                  "\nhtpasswd_encryption = plain\ndelay = 0\n";
        // With owner_only rights a user reaches only their own collections, which is why
        // makeCollection signs in as the collection's user.
        config += "[rights]\ntype = owner_only\n";
        config += "[storage]\nfilesystem_folder = " + path(u"collections"_s).toUtf8() + "\n";
        config += "[web]\ntype = none\n";
        config += "[logging]\nlevel = warning\n";
        return writeFile(u"config"_s, config);
    }

    // Waits until the port accepts a connection, or the process ends.
    bool waitUntilListening()
    {
        // Fifteen seconds in all; each round waits up to 200 ms for a connection and then 50 ms
        // more.
        QDeadlineTimer deadline(15000);
        while (!deadline.hasExpired()) {
            // Radicale has exited, for instance because the port was taken, so start() can try
            // another port.
            if (process.state() == QProcess::NotRunning)
                return false;
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port);
            if (probe.waitForConnected(200)) {
                // Something else may hold the port, and radicale then gives
                // up: make sure it is still there.
                return !process.waitForFinished(300);
            }
            // Collected each round so that the log and start()'s error keep what radicale printed
            // while starting.
            output += process.readAll();
            QThread::msleep(50);
        }
        return false;
    }

    QUrl makeCollection(const QString& user, const QString& name, const QByteArray& body)
    {
        // An unknown user gets an empty password.
        QString password;
        for (const auto& [n, p] : std::as_const(users)) {
            if (n == user)
                password = p;
        }
        zarn::DavClient::Options options;
        options.user = user;
        options.password = password;
        // No retries and a 15-second timeout, so a broken server fails the test quickly.
        options.retries = 0;
        options.timeout = std::chrono::milliseconds(15000);
        if (!fingerprint.isEmpty())
            options.trustedFingerprints = {QString::fromLatin1(fingerprint)};
        zarn::DavClient client(options);
        QUrl base = baseUrl();
        const QUrl url = base.resolved(QUrl(user + u'/' + name + u'/'));
        zarn::DavRequest request;
        request.method = "MKCOL";
        request.url = url;
        request.body = body;
        request.contentType = "application/xml; charset=utf-8";
        const zarn::DavResponse r = client.send(request);
        // On failure it logs a warning and returns an empty QUrl rather than failing the test
        // itself.
        if (!r.ok()) {
            qWarning("MKCOL %s failed: %s", qPrintable(url.toString()), qPrintable(r.message));
            return {};
        }
        return url;
    }

    QUrl baseUrl() const
    {
        QUrl url;
        // Follows the TLS flag and port of the last start(), so it is meaningful only after a
        // start.
        url.setScheme(tls ? u"https"_s : u"http"_s);
        url.setHost(u"127.0.0.1"_s);
        url.setPort(port);
        url.setPath(u"/"_s);
        return url;
    }
};

namespace {

const QString nsDav = u"DAV:"_s;
const QString nsCard = u"urn:ietf:params:xml:ns:carddav"_s;
const QString nsCal = u"urn:ietf:params:xml:ns:caldav"_s;

// An extended MKCOL body: the collection's type, its name, its components.
QByteArray mkcolBody(const QString& typeNs, const QString& type, const QString& displayName,
                     const QStringList& components)
{
    // Builds mkcol/set/prop; resourcetype holds DAV collection plus `type` in `typeNs`. For
    // makeTaskList this is cal:calendar with one comp named VTODO.
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument();
    w.writeNamespace(nsDav, u"d"_s);
    w.writeNamespace(nsCard, u"card"_s);
    w.writeNamespace(nsCal, u"cal"_s);
    w.writeStartElement(nsDav, u"mkcol"_s);
    w.writeStartElement(nsDav, u"set"_s);
    w.writeStartElement(nsDav, u"prop"_s);
    w.writeStartElement(nsDav, u"resourcetype"_s);
    w.writeEmptyElement(nsDav, u"collection"_s);
    w.writeEmptyElement(typeNs, type);
    w.writeEndElement();
    // The display name and the component set are written only when given; makeAddressBook passes
    // no components.
    if (!displayName.isEmpty())
        w.writeTextElement(nsDav, u"displayname"_s, displayName);
    if (!components.isEmpty()) {
        w.writeStartElement(nsCal, u"supported-calendar-component-set"_s);
        for (const QString& c : components) {
            w.writeEmptyElement(nsCal, u"comp"_s);
            w.writeAttribute(u"name"_s, c);
        }
        w.writeEndElement();
    }
    // These three close prop, set and mkcol, in that order.
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

QString radicaleProgram()
{
    // Empty when radicale is not on PATH; start() then runs it as "python3 -m radicale".
    const QString installed = QStandardPaths::findExecutable(u"radicale"_s);
    return installed;
}

} // namespace

RadicaleServer::RadicaleServer() : d(std::make_unique<Impl>()) {}

RadicaleServer::~RadicaleServer()
{
    // Stopping first reads the last output before it is printed; the output is printed only when
    // the running test has failed.
    stop();
    if (QTest::currentTestFailed() && !d->output.isEmpty())
        qWarning("radicale said:\n%s", d->output.constData());
}

void RadicaleServer::addUser(const QString& name, const QString& password)
{
    // Read only by writeConfig, so a user added after start() counts from the next start().
    d->users.append({name, password});
}

bool RadicaleServer::start(QString* error, bool tls)
{
    stop();
    d->tls = tls;
    // Cleared so that a plain start after a TLS one does not keep trusting the old certificate.
    d->fingerprint.clear();
    if (!d->dir.isValid()) {
        if (error)
            *error = u"no temporary folder"_s;
        return false;
    }
    if (tls && !d->makeCertificate(error))
        return false;

    QString program = radicaleProgram();
    QStringList prefix;
    if (program.isEmpty()) {
        program = u"python3"_s;
        prefix = {u"-m"_s, u"radicale"_s};
    }

    // A free port can be taken by someone else between the probe and the
    // start: try a few.
    QString lastError;
    // Up to four attempts, each with a new port and a rewritten config. A config that cannot be
    // written or a program that cannot be launched ends the loop at once; only a radicale that
    // stops listening or exits leads to another try.
    for (int attempt = 0; attempt < 4; ++attempt) {
        d->port = closedPort();
        if (!d->writeConfig()) {
            lastError = u"cannot write the configuration"_s;
            break;
        }
        // Each attempt starts with an empty log, so an error message covers only that attempt.
        d->output.clear();
        d->process.setProcessChannelMode(QProcess::MergedChannels);
        // A test that crashes or is killed takes its server with it.
        d->process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        d->process.start(program, prefix + QStringList{u"--config"_s, d->path(u"config"_s)});
        if (!d->process.waitForStarted(10000)) {
            lastError = u"cannot start %1: %2"_s.arg(program, d->process.errorString());
            break;
        }
        if (d->waitUntilListening())
            return true;
        d->output += d->process.readAll();
        lastError = u"radicale did not start: "_s + QString::fromLocal8Bit(d->output);
        // Stops a process that is still running but never answered before the next attempt reuses
        // the QProcess.
        stop();
    }
    if (error)
        *error = lastError;
    return false;
}

void RadicaleServer::stop()
{
    if (d->process.state() == QProcess::NotRunning)
        return;
    // SIGTERM first, then a kill if the process is still running after 5 seconds.
    d->process.terminate();
    if (!d->process.waitForFinished(5000)) {
        d->process.kill();
        d->process.waitForFinished(5000);
    }
    d->output += d->process.readAll();
}

bool RadicaleServer::running() const
{
    return d->process.state() == QProcess::Running;
}

QUrl RadicaleServer::baseUrl() const
{
    return d->baseUrl();
}

quint16 RadicaleServer::port() const
{
    return d->port;
}

QUrl RadicaleServer::makeAddressBook(const QString& user, const QString& name,
                                     const QString& displayName)
{
    return d->makeCollection(user, name, mkcolBody(nsCard, u"addressbook"_s, displayName, {}));
}

QUrl RadicaleServer::makeTaskList(const QString& user, const QString& name,
                                  const QString& displayName)
{
    return d->makeCollection(user, name,
                             mkcolBody(nsCal, u"calendar"_s, displayName, {u"VTODO"_s}));
}

QUrl RadicaleServer::makeEventCalendar(const QString& user, const QString& name)
{
    return d->makeCollection(user, name, mkcolBody(nsCal, u"calendar"_s, {}, {u"VEVENT"_s}));
}

QByteArray RadicaleServer::certificateFingerprint() const
{
    return d->fingerprint;
}

QByteArray RadicaleServer::log() const
{
    // Pending output is appended before returning, so repeated calls never lose text.
    if (d->process.state() != QProcess::NotRunning)
        d->output += d->process.readAll();
    return d->output;
}

QString RadicaleServer::storageFolder() const
{
    return d->path(u"collections"_s);
}

quint16 RadicaleServer::closedPort()
{
    QTcpServer probe;
    // Listening on port 0 lets the system choose a free port; closing releases it, so nothing
    // listens there, until another process may take it, which start()'s retries allow for. Returns
    // 0 when listening fails.
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}
