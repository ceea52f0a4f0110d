#include "sync/DavClient.h"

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

#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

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
        if (scheme == u"http"_s && !isLocalAddress(url)) {
            finish(i, failure(
                          DavError::Refused,
                          u"Plain HTTP is only for servers on this computer; use https:// for %1."_s
                              .arg(hostOf(url))));
            return;
        }
        ++job.tries;
        job.untrustedFingerprint.clear();

        QNetworkRequest request(url);
        request.setTransferTimeout(int(m_options.timeout.count()));
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
        request.setRawHeader("User-Agent", "Zarn");
        if (!m_authorization.isEmpty())
            request.setRawHeader("Authorization", m_authorization);
        const DavRequest& asked = *job.request;
        if (asked.depth >= 0)
            request.setRawHeader("Depth", QByteArray::number(asked.depth));
        if (!asked.ifMatch.isEmpty())
            request.setRawHeader("If-Match", asked.ifMatch);
        if (asked.ifNoneMatch)
            request.setRawHeader("If-None-Match", "*");
        if (!asked.contentType.isEmpty() && !job.body.isEmpty())
            request.setRawHeader("Content-Type", asked.contentType);

        QNetworkReply* reply = m_manager.sendCustomRequest(request, job.method, job.body);
        job.reply = reply;
        QObject::connect(
            reply, &QNetworkReply::sslErrors, reply,
            [this, i, reply](const QList<QSslError>& errors) { onSslErrors(i, reply, errors); });
        QObject::connect(reply, &QNetworkReply::finished, &m_loop, [this, i, reply] {
            if (m_jobs[i].reply == reply)
                onFinished(i);
        });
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
            r.body = reply->readAll();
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
        if (to == u"http"_s && (from != u"http"_s || !isLocalAddress(target))) {
            DavResponse r =
                failure(DavError::Refused,
                        u"%1 sends the request on to plain HTTP at %2, which is not safe."_s.arg(
                            host, hostOf(target)));
            r.status = status;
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

struct DavClient::Impl
{
    Options options;
    QByteArray authorization;
    QList<QByteArray> trusted;
    std::unique_ptr<QNetworkAccessManager> manager;

    // The manager lives on the thread that uses the client; a client made on
    // one thread and used on another gets a fresh one there.
    QNetworkAccessManager& managerHere()
    {
        if (manager && manager->thread() != QThread::currentThread()) {
            const QThread* home = manager->thread();
            if (!home || home->isFinished())
                manager.reset();
            else
                manager.release()->deleteLater(); // its own thread deletes it
        }
        if (!manager) {
            manager = std::make_unique<QNetworkAccessManager>();
            manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        }
        return *manager;
    }
};

DavClient::DavClient(Options options) : d(std::make_unique<Impl>())
{
    d->options = std::move(options);
    if (!d->options.user.isEmpty() || !d->options.password.isEmpty()) {
        const QByteArray pair = d->options.user.toUtf8() + ':' + d->options.password.toUtf8();
        d->authorization = "Basic " + pair.toBase64();
    }
    for (const QString& f : std::as_const(d->options.trustedFingerprints))
        d->trusted.append(normalisedFingerprint(f));
    d->options.password.clear(); // kept only inside the header
}

DavClient::~DavClient() = default;

DavResponse DavClient::send(const DavRequest& request)
{
    return run({request}).constFirst();
}

QList<DavResponse> DavClient::run(const QList<DavRequest>& requests)
{
    if (requests.isEmpty())
        return {};
    Batch batch(d->managerHere(), d->options, d->authorization, d->trusted);
    return batch.run(requests);
}

DavResponse DavClient::propfind(const QUrl& url, int depth, const QByteArray& body)
{
    DavRequest r;
    r.method = "PROPFIND";
    r.url = url;
    r.depth = depth;
    r.body = body;
    r.contentType = "application/xml; charset=utf-8";
    return send(r);
}

DavResponse DavClient::report(const QUrl& url, int depth, const QByteArray& body)
{
    DavRequest r;
    r.method = "REPORT";
    r.url = url;
    r.depth = depth;
    r.body = body;
    r.contentType = "application/xml; charset=utf-8";
    return send(r);
}

DavResponse DavClient::get(const QUrl& url)
{
    DavRequest r;
    r.method = "GET";
    r.url = url;
    return send(r);
}

DavResponse DavClient::put(const QUrl& url, const QByteArray& body, const QByteArray& contentType,
                           const QByteArray& ifMatch, bool ifNoneMatch)
{
    DavRequest r;
    r.method = "PUT";
    r.url = url;
    r.body = body;
    r.contentType = contentType;
    r.ifMatch = ifMatch;
    r.ifNoneMatch = ifNoneMatch;
    return send(r);
}

DavResponse DavClient::remove(const QUrl& url, const QByteArray& ifMatch)
{
    DavRequest r;
    r.method = "DELETE";
    r.url = url;
    r.ifMatch = ifMatch;
    return send(r);
}

bool isLocalAddress(const QUrl& url)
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

bool stopsAllRequests(DavError error)
{
    switch (error) {
    case DavError::Cancelled:
    case DavError::Refused:
    case DavError::Unreachable:
    case DavError::Timeout:
    case DavError::Certificate:
    case DavError::Unauthorized:
    case DavError::Full:
        return true;
    default:
        return false;
    }
}

} // namespace zarn
