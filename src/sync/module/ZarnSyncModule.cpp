// The part of sync that needs Qt Network and the desktop's keyring
// (libsecret through GIO), in a module of its own: the program loads it at
// the first sync or password look-up, so start-up and users who never sync
// do not pay for those libraries. Everything else of sync stays in the
// program and reaches this part through SyncModule.h.

// libsecret's headers (through GIO) use "signals" as a name: they come
// before anything of Qt that could define it as a keyword.
#include <libsecret/secret.h>

#include "sync/SyncModule.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

namespace {

bool isLoopback(const QUrl& url);

} // namespace

namespace {

constexpr int maxRedirects = 5;
// How often a waiting client looks at the cancel flag.
constexpr int cancelPollMs = 50;

QString hostOf(const QUrl& url)
{
    const QString host = url.host();
    return host.isEmpty() ? url.toDisplayString(QUrl::RemoveUserInfo) : host;
}

// "ab:cd:..." for people; the plain form is what gets stored.
QString spacedFingerprint(const QByteArray& hex)
{
    QString out;
    for (qsizetype i = 0; i < hex.size(); i += 2) {
        if (i)
            out += u':';
        out += QString::fromLatin1(hex.mid(i, 2));
    }
    return out;
}

QByteArray normalisedFingerprint(const QString& text)
{
    QByteArray out;
    for (QChar c : text) {
        if (c.isLetterOrNumber())
            out += char(c.toLower().toLatin1());
    }
    return out;
}

QString secondsText(std::chrono::milliseconds timeout)
{
    const auto ms = timeout.count();
    if (ms % 1000 == 0)
        return ms == 1000 ? u"1 second"_s : u"%1 seconds"_s.arg(ms / 1000);
    return u"%1 seconds"_s.arg(double(ms) / 1000.0, 0, 'g', 3);
}

QString pathOf(const QUrl& url)
{
    const QString path = url.path();
    return path.isEmpty() ? u"/"_s : path;
}

// The host, with the port when the address names one: two servers on one
// host stay apart in a message.
QString serverOf(const QUrl& url)
{
    return url.port() < 0 ? hostOf(url) : u"%1:%2"_s.arg(hostOf(url)).arg(url.port());
}

// "10 MiB" for a cap.
QString sizeText(qint64 bytes)
{
    return u"%1 MiB"_s.arg(bytes >> 20);
}

// How much of an answer to `method` Zarn reads.
qint64 answerCap(const QByteArray& method)
{
    return method == "PROPFIND" || method == "REPORT" ? kMaxDavListingBytes : kMaxDavObjectBytes;
}

// How much of an answer Qt may hold before the client takes it: the rest
// waits in the network, so a cut-off answer costs no more than this.
constexpr qint64 kReadBuffer = qint64(1) << 20;

DavResponse failure(DavError error, QString message)
{
    DavResponse r;
    r.error = error;
    r.message = std::move(message);
    return r;
}

// The answer for an HTTP status of 400 or more.
void classifyStatus(DavResponse& r, const QUrl& url, const QByteArray& reason)
{
    const QString host = hostOf(url);
    switch (r.status) {
    case 401:
        r.error = DavError::Unauthorized;
        r.message = u"Wrong user name or password for %1."_s.arg(host);
        return;
    case 403:
        r.error = DavError::Forbidden;
        r.message = u"%1 does not let this account use %2."_s.arg(host, pathOf(url));
        return;
    case 404:
    case 410:
        r.error = DavError::NotFound;
        r.message = u"%1 has nothing at %2."_s.arg(host, pathOf(url));
        return;
    case 412:
        r.error = DavError::Precondition;
        r.message =
            u"%2 on %1 was changed by someone else in the meantime."_s.arg(host, pathOf(url));
        return;
    case 413:
    case 507:
        r.error = DavError::Full;
        r.message = u"The server %1 is full."_s.arg(host);
        return;
    default:
        r.error = DavError::Server;
        if (reason.isEmpty())
            r.message = u"%1 answered with error %2."_s.arg(host).arg(r.status);
        else
            r.message = u"%1 answered with error %2 (%3)."_s.arg(host).arg(r.status).arg(
                QString::fromLatin1(reason));
        return;
    }
}

bool retryableStatus(int status)
{
    return status == 502 || status == 503 || status == 504;
}

// One request of a batch, followed through its redirects and retries.
struct Job
{
    const DavRequest* request = nullptr;
    QUrl url;
    QByteArray method;
    QByteArray body;
    int redirects = 0;
    int tries = 0;
    QByteArray answer; // the body so far
    QNetworkReply* reply = nullptr;
    QByteArray untrustedFingerprint; // the peer's certificate, when refused
    bool active = false;
    bool done = false;
};

// Runs a list of requests on the calling thread: up to `parallel` replies in
// flight on one manager, a local event loop while waiting.
class Batch
{
public:
    Batch(QNetworkAccessManager& manager, const DavClient::Options& options,
          const QByteArray& authorization, const QList<QByteArray>& trusted)
        : m_manager(manager), m_options(options), m_authorization(authorization), m_trusted(trusted)
    {
    }

    ~Batch()
    {
        for (Job& job : m_jobs) {
            if (job.reply) {
                job.reply->disconnect();
                job.reply->abort();
                m_spent.push_back(job.reply);
                job.reply = nullptr;
            }
        }
        dropSpent();
    }

    QList<DavResponse> run(const QList<DavRequest>& requests)
    {
        m_answers.resize(requests.size());
        m_jobs.resize(requests.size());
        for (qsizetype i = 0; i < requests.size(); ++i) {
            m_jobs[i].request = &requests[i];
            m_jobs[i].url = requests[i].url.adjusted(QUrl::RemoveUserInfo);
            m_jobs[i].method = requests[i].method;
            m_jobs[i].body = requests[i].body;
        }
        if (cancelled()) {
            cancelRest();
            return m_answers;
        }
        fill();
        if (m_done < m_jobs.size()) {
            QTimer poll;
            poll.setInterval(cancelPollMs);
            QObject::connect(&poll, &QTimer::timeout, &m_loop, [this] {
                dropSpent();
                if (cancelled())
                    cancelRest();
            });
            poll.start();
            m_loop.exec();
        }
        dropSpent();
        return m_answers;
    }

private:
    bool cancelled() const { return m_options.cancel && m_options.cancel->load(); }

    int parallel() const { return std::max(1, m_options.parallel); }

    // Starts requests until `parallel` are in flight. A request that fails
    // at once finishes inside this loop, which then goes on (no recursion
    // through finish(), however many fail so).
    void fill()
    {
        if (m_filling)
            return;
        m_filling = true;
        while (m_active < parallel() && m_next < m_jobs.size() && !m_stopped)
            begin(m_next++);
        m_filling = false;
    }

    void begin(qsizetype i)
    {
        Job& job = m_jobs[i];
        job.active = true;
        ++m_active;
        start(i);
    }

    // Sends (or re-sends) the request of job `i` to its current URL.
    void start(qsizetype i)
    {
        Job& job = m_jobs[i];
        const QUrl& url = job.url;
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || url.host().isEmpty() ||
            (scheme != u"http"_s && scheme != u"https"_s)) {
            finish(i, failure(DavError::Refused,
                              u"\"%1\" is not a server address (https://...)."_s.arg(
                                  url.toDisplayString(QUrl::RemoveUserInfo))));
            return;
        }
        if (scheme == u"http"_s && !isLoopback(url)) {
            finish(i, failure(
                          DavError::Refused,
                          u"Plain HTTP is only for servers on this computer; use https:// for %1."_s
                              .arg(hostOf(url))));
            return;
        }
        ++job.tries;
        job.untrustedFingerprint.clear();
        job.answer.clear();

        QNetworkRequest request(url);
        request.setTransferTimeout(int(m_options.timeout.count()));
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
        request.setRawHeader("User-Agent", "Zarn");
        const DavRequest& asked = *job.request;
        // The login goes to the server the request names, and to no other
        // unless the user agreed to it.
        if (!m_authorization.isEmpty() && mayCarryLogin(asked.url, url))
            request.setRawHeader("Authorization", m_authorization);
        if (asked.depth >= 0)
            request.setRawHeader("Depth", QByteArray::number(asked.depth));
        if (!asked.ifMatch.isEmpty())
            request.setRawHeader("If-Match", asked.ifMatch);
        if (asked.ifNoneMatch)
            request.setRawHeader("If-None-Match", "*");
        if (!asked.contentType.isEmpty() && !job.body.isEmpty())
            request.setRawHeader("Content-Type", asked.contentType);

        QNetworkReply* reply = m_manager.sendCustomRequest(request, job.method, job.body);
        reply->setReadBufferSize(kReadBuffer);
        job.reply = reply;
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &m_loop, [this, i, reply] {
            if (m_jobs[i].reply == reply)
                onHeaders(i);
        });
        QObject::connect(reply, &QNetworkReply::readyRead, &m_loop, [this, i, reply] {
            if (m_jobs[i].reply == reply)
                onData(i);
        });
        QObject::connect(
            reply, &QNetworkReply::sslErrors, reply,
            [this, i, reply](const QList<QSslError>& errors) { onSslErrors(i, reply, errors); });
        QObject::connect(reply, &QNetworkReply::finished, &m_loop, [this, i, reply] {
            if (m_jobs[i].reply == reply)
                onFinished(i);
        });
    }

    bool mayCarryLogin(const QUrl& asked, const QUrl& target) const
    {
        const QString origin = originOf(target);
        return origin == originOf(asked) || m_options.otherServers.contains(origin);
    }

    // An answer that says at once it is larger than Zarn reads is not read.
    void onHeaders(qsizetype i)
    {
        QNetworkReply* reply = m_jobs[i].reply;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status >= 300 && status < 400)
            return; // a redirection's body is never used
        bool known = false;
        const qint64 length =
            reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && length > answerCap(m_jobs[i].method))
            tooLarge(i);
    }

    // The body as it arrives, cut off as soon as it passes the cap.
    void onData(qsizetype i)
    {
        Job& job = m_jobs[i];
        job.answer += job.reply->readAll();
        if (job.answer.size() > answerCap(job.method))
            tooLarge(i);
    }

    // Stops reading the answer of job `i`, which is too large.
    void tooLarge(qsizetype i)
    {
        Job& job = m_jobs[i];
        QNetworkReply* reply = job.reply;
        job.reply = nullptr;
        reply->disconnect();
        reply->abort();
        m_spent.push_back(reply);
        finish(i, tooLargeAnswer(
                      job, reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()));
    }

    static DavResponse tooLargeAnswer(Job& job, int status)
    {
        job.answer = QByteArray();
        DavResponse r = failure(
            DavError::TooLarge,
            u"The answer of %1 for %2 is larger than %3, the most Zarn reads of one answer; it was cut off there."_s
                .arg(hostOf(job.url), pathOf(job.url), sizeText(answerCap(job.method))));
        r.status = status;
        return r;
    }

    void onSslErrors(qsizetype i, QNetworkReply* reply, const QList<QSslError>& errors)
    {
        QSslCertificate peer = reply->sslConfiguration().peerCertificate();
        if (peer.isNull()) {
            for (const QSslError& e : errors) {
                if (!e.certificate().isNull()) {
                    peer = e.certificate();
                    break;
                }
            }
        }
        if (peer.isNull())
            return;
        const QByteArray fingerprint = peer.digest(QCryptographicHash::Sha256).toHex();
        if (m_trusted.contains(fingerprint)) {
            // Only the errors of this very certificate, which the user agreed to.
            reply->ignoreSslErrors(errors);
            return;
        }
        m_jobs[i].untrustedFingerprint = fingerprint;
    }

    void onFinished(qsizetype i)
    {
        Job& job = m_jobs[i];
        QNetworkReply* reply = job.reply;
        job.reply = nullptr;
        m_spent.push_back(reply);
        reply->disconnect();

        DavResponse r;
        r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QNetworkReply::NetworkError netError = reply->error();

        if (r.status >= 300 && r.status < 400 && r.status != 304 &&
            reply->hasRawHeader("Location")) {
            followRedirect(i, r.status, reply->rawHeader("Location"));
            return;
        }

        // Qt numbers connection and proxy failures below 200; an answer cut
        // off half-way is such a failure although its status arrived.
        const bool transportFailed = netError != QNetworkReply::NoError && netError < 200;
        if (r.status > 0 && !transportFailed) {
            job.answer += reply->readAll();
            if (job.answer.size() > answerCap(job.method)) {
                finish(i, tooLargeAnswer(job, r.status));
                return;
            }
            r.body = std::move(job.answer);
            job.answer = QByteArray();
            r.url = job.url;
            r.etag = reply->rawHeader("ETag");
            if (r.status >= 300 && r.status < 400) {
                // A redirection without a place to go: nothing was done.
                r.error = DavError::Server;
                r.message = u"%1 answered with a redirection (%2) that leads nowhere."_s
                                .arg(hostOf(job.url))
                                .arg(r.status);
            } else if (r.status >= 400) {
                if (retryableStatus(r.status) && job.tries <= m_options.retries) {
                    retryLater(i);
                    return;
                }
                classifyStatus(
                    r, job.url,
                    reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
            }
            finish(i, std::move(r));
            return;
        }

        // No (whole) HTTP answer.
        const QString host = hostOf(job.url);
        switch (netError) {
        case QNetworkReply::NoError:
            finish(i, failure(DavError::BadAnswer,
                              u"%1 gave an answer that is not HTTP."_s.arg(host)));
            return;
        case QNetworkReply::TimeoutError:
        case QNetworkReply::OperationCanceledError: // the transfer timeout aborts the reply
            if (job.tries <= m_options.retries) {
                retryLater(i);
                return;
            }
            finish(i, failure(DavError::Timeout, u"%1 did not answer within %2."_s.arg(
                                                     host, secondsText(m_options.timeout))));
            return;
        case QNetworkReply::RemoteHostClosedError:
            if (job.tries <= m_options.retries) {
                retryLater(i);
                return;
            }
            finish(i, failure(DavError::Unreachable,
                              u"Cannot reach %1: the server closed the connection."_s.arg(host)));
            return;
        case QNetworkReply::ConnectionRefusedError:
            finish(i, failure(DavError::Unreachable,
                              u"Cannot reach %1: connection refused."_s.arg(host)));
            return;
        case QNetworkReply::HostNotFoundError:
            finish(i, failure(DavError::Unreachable,
                              u"Cannot reach %1: no such server name."_s.arg(host)));
            return;
        case QNetworkReply::SslHandshakeFailedError:
            if (!job.untrustedFingerprint.isEmpty()) {
                DavResponse c = failure(
                    DavError::Certificate,
                    u"The certificate of %1 cannot be checked (SHA-256 fingerprint %2)."_s.arg(
                        host, spacedFingerprint(job.untrustedFingerprint)));
                c.fingerprint = job.untrustedFingerprint;
                finish(i, std::move(c));
                return;
            }
            finish(i, failure(DavError::Unreachable,
                              u"Cannot reach %1: no secure connection could be made."_s.arg(host)));
            return;
        default:
            finish(i, failure(DavError::Unreachable,
                              u"Cannot reach %1: %2."_s.arg(host, reply->errorString())));
            return;
        }
    }

    void followRedirect(qsizetype i, int status, const QByteArray& location)
    {
        Job& job = m_jobs[i];
        const QUrl target =
            job.url.resolved(QUrl::fromEncoded(location)).adjusted(QUrl::RemoveUserInfo);
        const QString host = hostOf(job.url);
        if (++job.redirects > maxRedirects) {
            DavResponse r = failure(
                DavError::Server,
                u"%1 sends the request round in circles (too many redirections)."_s.arg(host));
            r.status = status;
            finish(i, std::move(r));
            return;
        }
        const QString from = job.url.scheme().toLower();
        const QString to = target.scheme().toLower();
        if (to == u"http"_s && (from != u"http"_s || !isLoopback(target))) {
            DavResponse r =
                failure(DavError::Refused,
                        u"%1 sends the request on to plain HTTP at %2, which is not safe."_s.arg(
                            host, hostOf(target)));
            r.status = status;
            finish(i, std::move(r));
            return;
        }
        // The login and the data go only to the server the request names
        // (or one the user agreed to).
        if (!mayCarryLogin(job.request->url, target) &&
            (!m_authorization.isEmpty() || !job.body.isEmpty())) {
            DavResponse r = failure(
                DavError::OtherServer,
                u"%1 sends the request on to another server, %2; Zarn does not send your login or data there."_s
                    .arg(serverOf(job.url), serverOf(target)));
            r.status = status;
            r.redirect = target;
            finish(i, std::move(r));
            return;
        }
        if (status == 303 && job.method != "GET" && job.method != "HEAD") {
            job.method = "GET";
            job.body.clear();
        }
        job.url = target;
        start(i);
    }

    void retryLater(qsizetype i)
    {
        Job& job = m_jobs[i];
        // 200 ms, 800 ms, 3.2 s, ...
        int pause = 200;
        for (int t = 1; t < job.tries && pause < 10000; ++t)
            pause *= 4;
        QTimer::singleShot(pause, &m_loop, [this, i] {
            if (!m_jobs[i].done && !m_stopped)
                start(i);
        });
    }

    void finish(qsizetype i, DavResponse r)
    {
        Job& job = m_jobs[i];
        if (job.done)
            return;
        job.done = true;
        m_answers[i] = std::move(r);
        ++m_done;
        if (job.active) {
            job.active = false;
            --m_active;
        }
        fill();
        if (m_done == m_jobs.size())
            m_loop.quit();
    }

    void cancelRest()
    {
        m_stopped = true;
        for (qsizetype i = 0; i < m_jobs.size(); ++i) {
            Job& job = m_jobs[i];
            if (job.done)
                continue;
            if (job.reply) {
                QNetworkReply* reply = job.reply;
                job.reply = nullptr;
                reply->disconnect();
                reply->abort();
                m_spent.push_back(reply);
            }
            finish(i, failure(DavError::Cancelled,
                              u"The request to %1 was cancelled."_s.arg(hostOf(job.url))));
        }
        m_loop.quit();
    }

    void dropSpent()
    {
        for (QNetworkReply* reply : m_spent)
            delete reply;
        m_spent.clear();
    }

    QNetworkAccessManager& m_manager;
    const DavClient::Options& m_options;
    const QByteArray& m_authorization;
    const QList<QByteArray>& m_trusted;
    QList<Job> m_jobs;
    QList<DavResponse> m_answers;
    std::vector<QNetworkReply*> m_spent; // finished, deleted outside their signals
    qsizetype m_next = 0;
    qsizetype m_done = 0;
    int m_active = 0;
    bool m_stopped = false;
    bool m_filling = false;
    QEventLoop m_loop;
};

} // namespace

namespace {

bool isLoopback(const QUrl& url)
{
    QString host = url.host().toLower();
    if (host.endsWith(u'.'))
        host.chop(1);
    if (host == u"localhost"_s)
        return true;
    QHostAddress address;
    if (!address.setAddress(host))
        return false;
    return address.isLoopback();
}

// The WebDAV requests of one client, on the thread that runs them.
class QtDavTransport final : public DavTransport
{
public:
    explicit QtDavTransport(DavClient::Options options) : m_options(std::move(options))
    {
        if (!m_options.user.isEmpty() || !m_options.password.isEmpty()) {
            const QByteArray pair = m_options.user.toUtf8() + ':' + m_options.password.toUtf8();
            m_authorization = "Basic " + pair.toBase64();
        }
        for (const QString& f : std::as_const(m_options.trustedFingerprints))
            m_trusted.append(normalisedFingerprint(f));
        m_options.password.clear(); // kept only inside the header
    }

    QList<DavResponse> run(const QList<DavRequest>& requests) override
    {
        if (requests.isEmpty())
            return {};
        Batch batch(managerHere(), m_options, m_authorization, m_trusted);
        return batch.run(requests);
    }

private:
    // The manager lives on the thread that uses the client; a client made on
    // one thread and used on another gets a fresh one there.
    QNetworkAccessManager& managerHere()
    {
        if (m_manager && m_manager->thread() != QThread::currentThread()) {
            const QThread* home = m_manager->thread();
            if (!home || home->isFinished())
                m_manager.reset();
            else
                m_manager.release()->deleteLater(); // its own thread deletes it
        }
        if (!m_manager) {
            m_manager = std::make_unique<QNetworkAccessManager>();
            m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        }
        return *m_manager;
    }

    DavClient::Options m_options;
    QByteArray m_authorization;
    QList<QByteArray> m_trusted;
    std::unique_ptr<QNetworkAccessManager> m_manager;
};

// How long a call to the secret service may take before it is given up.
// A store may wait for the user to unlock the keyring; a missing or stuck
// service must not keep the sync waiting for ever.
constexpr std::chrono::seconds kServiceTimeout{20};
// How long the bus may take to say whether a secret service is there.
constexpr int kBusQueryMs = 3000;

const SecretSchema* passwordSchema()
{
    static const SecretSchema schema = {
        "org.zarn.SyncPassword",
        SECRET_SCHEMA_NONE,
        {
            {"zarn-folder", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"server", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SecretSchemaAttributeType(0)},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &schema;
}

// A GCancellable that cancels itself after a while, so that no call to
// the session bus hangs.
class Deadline
{
public:
    explicit Deadline(std::chrono::milliseconds after) : m_cancellable(g_cancellable_new())
    {
        m_timer = std::thread([this, after] {
            std::unique_lock lock(m_mutex);
            if (!m_done.wait_for(lock, after, [this] { return m_finished; }))
                g_cancellable_cancel(m_cancellable);
        });
    }
    ~Deadline()
    {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        m_timer.join();
        g_object_unref(m_cancellable);
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    GCancellable* cancellable() const { return m_cancellable; }

private:
    GCancellable* m_cancellable;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_timer;
};

QString messageOf(GError* error)
{
    const QString text = error ? QString::fromUtf8(error->message) : u"unknown error"_s;
    if (error)
        g_error_free(error);
    return text;
}

// Whether a secret service answers on the session bus: a name owner of
// "org.freedesktop.secrets", or a service the bus can start for it.
bool secretServiceAnswers()
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return false;
    Deadline deadline{std::chrono::milliseconds(kBusQueryMs)};
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, deadline.cancellable(), &error);
    if (!bus) {
        if (error)
            g_error_free(error);
        return false;
    }
    bool found = false;
    for (const char* method : {"NameHasOwner", "ListActivatableNames"}) {
        const bool hasOwner = qstrcmp(method, "NameHasOwner") == 0;
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
            hasOwner ? g_variant_new("(s)", "org.freedesktop.secrets") : nullptr,
            hasOwner ? G_VARIANT_TYPE("(b)") : G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE,
            kBusQueryMs, deadline.cancellable(), &error);
        if (!reply) {
            if (error)
                g_error_free(error);
            error = nullptr;
            continue;
        }
        if (hasOwner) {
            gboolean owned = FALSE;
            g_variant_get(reply, "(b)", &owned);
            found = owned;
        } else {
            GVariantIter* names = nullptr;
            const gchar* name = nullptr;
            g_variant_get(reply, "(as)", &names);
            while (!found && g_variant_iter_loop(names, "&s", &name))
                found = qstrcmp(name, "org.freedesktop.secrets") == 0;
            g_variant_iter_free(names);
        }
        g_variant_unref(reply);
        if (found)
            break;
    }
    g_object_unref(bus);
    return found;
}

// The password in the secret service: "" when kept, else why not.
QString storeInService(const KeyringEntry& entry, const QString& password)
{
    Deadline deadline(kServiceTimeout);
    QByteArray secret = password.toUtf8();
    GError* error = nullptr;
    const gboolean stored = secret_password_store_sync(
        passwordSchema(), SECRET_COLLECTION_DEFAULT, entry.label.constData(), secret.constData(),
        deadline.cancellable(), &error, "zarn-folder", entry.folder.constData(), "server",
        entry.server.constData(), "user", entry.user.constData(), nullptr);
    secret.fill('\0');
    if (!stored)
        return u"The desktop's keyring did not keep the password: %1"_s.arg(messageOf(error));
    return {};
}

std::optional<QString> lookupInService(const KeyringEntry& entry)
{
    Deadline deadline(kServiceTimeout);
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(
        passwordSchema(), deadline.cancellable(), &error, "zarn-folder", entry.folder.constData(),
        "server", entry.server.constData(), "user", entry.user.constData(), nullptr);
    if (error)
        g_error_free(error);
    if (!secret)
        return std::nullopt;
    QString password = QString::fromUtf8(secret);
    secret_password_free(secret);
    return password;
}

void clearInService(const KeyringEntry& entry)
{
    Deadline deadline(kServiceTimeout);
    GError* error = nullptr;
    secret_password_clear_sync(passwordSchema(), deadline.cancellable(), &error, "zarn-folder",
                               entry.folder.constData(), "server", entry.server.constData(), "user",
                               entry.user.constData(), nullptr);
    if (error)
        g_error_free(error);
}

class Module final : public SyncModule
{
public:
    std::unique_ptr<DavTransport> newTransport(const DavClient::Options& options) override
    {
        return std::make_unique<QtDavTransport>(options);
    }
    bool isLocalAddress(const QUrl& url) override { return isLoopback(url); }
    bool keyringAnswers() override { return secretServiceAnswers(); }
    QString keyringStore(const KeyringEntry& entry, const QString& password) override
    {
        return storeInService(entry, password);
    }
    std::optional<QString> keyringLookup(const KeyringEntry& entry) override { return lookupInService(entry); }
    void keyringClear(const KeyringEntry& entry) override { clearInService(entry); }
};

} // namespace

} // namespace zarn

extern "C" Q_DECL_EXPORT zarn::SyncModule* zarn_sync_module()
{
    static zarn::Module module;
    return &module;
}
