#include "ServiceRequests.h"

#include <cmath>

#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace services {

QNetworkAccessManager* makeNetworkManager(QObject* parent)
{
    auto* nam = new QNetworkAccessManager(parent);
    nam->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    nam->setTransferTimeout(kTransferTimeoutMs);
    return nam;
}

QUrl serviceUrl(const QUrl& base, const QString& pathAndQuery)
{
    if (base.isEmpty())
        return {};
    return QUrl(base.toString(QUrl::FullyEncoded) + pathAndQuery, QUrl::TolerantMode);
}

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

void limitAnswerSize(QNetworkReply* reply, qint64 maxBytes)
{
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, maxBytes](qint64 received, qint64) {
                         if (received > maxBytes)
                             reply->abort();
                     });
}

qint64 readFileSize(const QJsonValue& value)
{
    if (value.isDouble()) {
        const double d = std::round(value.toDouble());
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
        if (out.size() >= maxChars)
            break;
        if (c.category() != QChar::Other_Control && c.category() != QChar::Other_Format)
            out.append(c);
    }
    if (!out.isEmpty() && QChar(out.back()).isHighSurrogate())
        out.chop(1);
    return out;
}

}  // namespace services
