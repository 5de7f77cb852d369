/*
 * Gives service clients bounded network requests and cautious readings of what comes back. A
 * manager from makeNetworkManager sends the request; limitAnswerSize then hangs a collector and a
 * timer on the reply, and takeAnswer turns their findings into one Answer once the reply has
 * finished. The state of a request lives on its reply, as child objects and a property, so
 * parallel requests do not mix and everything goes when the reply is deleted. Refusals and
 * deadlines both end in abort(), so the cause is recorded before that call.
 */
#include "ServiceRequests.h"

#include <cmath>

#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace services {

namespace {

// Marks an abort made by the timer, which the reply's own error would show just as a cancelled
// operation.
const char kDeadlineProperty[] = "oskoraDeadlineExpired";

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
           && a.port(a.scheme() == QLatin1String("https") ? 443 : 80)
                  == b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

class NetworkManager : public QNetworkAccessManager {
public:
    NetworkManager(QObject* parent, bool sameOriginOnly)
        : QNetworkAccessManager(parent), m_sameOrigin(sameOriginOnly)
    {
        // The user-verified policy holds each redirect until redirectAllowed is emitted, which the
        // handler in createRequest does.
        setRedirectPolicy(sameOriginOnly ? QNetworkRequest::UserVerifiedRedirectPolicy
                                         : QNetworkRequest::NoLessSafeRedirectPolicy);
        setTransferTimeout(kTransferTimeoutMs);
    }

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) override
    {
        QNetworkReply* reply = QNetworkAccessManager::createRequest(op, request, data);
        if (m_sameOrigin) {
            // Every hop of a redirect chain is compared with the first address, not with the hop
            // before it.
            const QUrl origin = request.url();
            connect(reply, &QNetworkReply::redirected, reply, [reply, origin](const QUrl& to) {
                if (sameOrigin(origin, to))
                    emit reply->redirectAllowed();
                else
                    reply->abort();
            });
        }
        return reply;
    }

private:
    bool m_sameOrigin;
};

// Gathers one reply's answer up to a limit; a child of the reply.
class AnswerCollector : public QObject {
public:
    AnswerCollector(QNetworkReply* reply, qint64 maxBytes)
        : QObject(reply), m_reply(reply), m_max(maxBytes)
    {
        setObjectName(QStringLiteral("oskoraAnswerCollector"));
        // One byte above the limit lets collect tell an answer of exactly maxBytes from a longer
        // one.
        reply->setReadBufferSize(maxBytes + 1);
        connect(reply, &QNetworkReply::metaDataChanged, this, &AnswerCollector::checkHeaders);
        connect(reply, &QNetworkReply::readyRead, this, &AnswerCollector::collect);
    }

    void collect()
    {
        if (!m_error.isEmpty())
            return;
        // Reads at most one byte past the limit: with m_max 65536 and 65000 bytes held, 537 more
        // are taken.
        const qint64 room = qMin(m_reply->bytesAvailable(), m_max + 1 - m_body.size());
        if (room > 0)
            m_body += m_reply->read(room);
        if (m_body.size() > m_max)
            refuse(QStringLiteral("answer too large"));
    }

    QString error() const { return m_error; }
    QByteArray body() const { return m_body; }

private:
    void checkHeaders()
    {
        const QByteArray coding = m_reply->rawHeader("Content-Encoding").trimmed().toLower();
        if (!coding.isEmpty() && coding != "identity") {
            refuse(QStringLiteral("compressed answer refused"));
            return;
        }
        // Without a usable Content-Length ok stays false, and the limit is left to collect.
        bool ok = false;
        const qint64 length = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
        if (ok && length > m_max)
            refuse(QStringLiteral("answer too large"));
    }

    void refuse(const QString& why)
    {
        if (!m_error.isEmpty())
            return;
        // Must be set before abort(), which emits finished at once: a handler calling takeAnswer
        // there needs the reason.
        m_error = why;
        m_body.clear();
        m_reply->abort();
    }

    QNetworkReply* m_reply;
    qint64 m_max;
    QByteArray m_body;
    QString m_error;
};

}  // namespace

QNetworkAccessManager* makeNetworkManager(QObject* parent, bool sameOriginOnly)
{
    return new NetworkManager(parent, sameOriginOnly);
}

QUrl serviceUrl(const QUrl& base, const QString& pathAndQuery)
{
    // Without this an empty base would yield a relative URL made of the path alone.
    if (base.isEmpty())
        return {};
    return QUrl(base.toString(QUrl::FullyEncoded) + pathAndQuery, QUrl::TolerantMode);
}

// The arg call with several strings fills all places in one pass, so a "%2" inside appId is not
// replaced.
QUrl updateCheckUrl(const QUrl& base, const QString& appId, const QString& localVersion, int scope)
{
    // The values go in as text, as the service expects them.
    return serviceUrl(base, QStringLiteral("/restapi/checkNew?app=%1&ver=%2&scope=%3")
                                .arg(appId, localVersion, QString::number(scope)));
}

bool isHttps(const QUrl& url)
{
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

void requestIdentityEncoding(QNetworkRequest& request)
{
    request.setRawHeader("Accept-Encoding", "identity");
}

void limitAnswerSize(QNetworkReply* reply, qint64 maxBytes, int deadlineMs)
{
    new AnswerCollector(reply, maxBytes);
    setDeadline(reply, deadlineMs);
}

void setDeadline(QNetworkReply* reply, int ms)
{
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, [reply] {
        if (reply->isFinished())
            return;
        // Set before abort(), because finished handlers run inside that call.
        reply->setProperty(kDeadlineProperty, true);
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, timer, &QTimer::stop);
    timer->start(ms);
}

bool deadlineExpired(const QNetworkReply* reply)
{
    return reply->property(kDeadlineProperty).toBool();
}

Answer takeAnswer(QNetworkReply* reply)
{
    Answer answer;
    auto* collector = reply->findChild<AnswerCollector*>(QStringLiteral("oskoraAnswerCollector"),
                                                         Qt::FindDirectChildrenOnly);
    if (!collector) {
        answer.error = QStringLiteral("answer not collected");
        return answer;
    }
    // The last bytes may not have been announced by readyRead; taking them can still lead to a
    // refusal, hence the second error check.
    if (collector->error().isEmpty() && reply->error() == QNetworkReply::NoError)
        collector->collect();  // whatever is still buffered
    // The collector's reason and the deadline come before the reply's error, which after an abort
    // would hide them.
    if (!collector->error().isEmpty()) {
        answer.error = collector->error();
    } else if (deadlineExpired(reply)) {
        answer.error = QStringLiteral("answer timed out");
    } else if (reply->error() != QNetworkReply::NoError) {
        answer.error = reply->errorString();
    } else {
        answer.ok = true;
        answer.body = collector->body();
    }
    return answer;
}

qint64 readFileSize(const QJsonValue& value)
{
    if (value.isDouble()) {
        const double d = std::round(value.toDouble());
        // The bound lies just below the qint64 maximum, so the cast cannot overflow; negative
        // numbers and NaN give 0.
        return (d >= 0 && d < 9.2e18) ? qint64(d) : 0;
    }
    if (value.isString()) {
        bool ok = false;
        const qint64 n = value.toString().toLongLong(&ok);
        return ok ? n : 0;
    }
    return 0;
}

QString boundedText(const QString& text, int maxChars)
{
    QString out;
    for (const QChar c : text) {
        // Dropped characters do not count towards maxChars.
        if (out.size() >= maxChars)
            break;
        if (c.category() != QChar::Other_Control && c.category() != QChar::Other_Format)
            out.append(c);
    }
    // The cut may fall inside a surrogate pair; the lone first half is removed.
    if (!out.isEmpty() && QChar(out.back()).isHighSurrogate())
        out.chop(1);
    return out;
}

}  // namespace services
