// Request helpers shared by the share and update clients.
#ifndef OSKORA_SERVICEREQUESTS_H
#define OSKORA_SERVICEREQUESTS_H

#include <QString>
#include <QUrl>

class QJsonValue;
class QNetworkAccessManager;
class QNetworkReply;
class QObject;

namespace services {

// No transfer progress for this long ends a request with a time-out error.
constexpr int kTransferTimeoutMs = 30000;
// Service answers (JSON) are read up to this size; a larger one is aborted.
constexpr qint64 kMaxAnswerBytes = 64 * 1024;

// A network manager that follows redirects only to equally or more secure addresses,
// never ignores TLS errors and times out stalled transfers.
QNetworkAccessManager* makeNetworkManager(QObject* parent);

// base (no trailing '/') followed by pathAndQuery, parsed tolerantly.
QUrl serviceUrl(const QUrl& base, const QString& pathAndQuery);

// The update service's version query.
QUrl updateCheckUrl(const QUrl& base, const QString& appId, const QString& localVersion, int scope);

bool isHttps(const QUrl& url);

// Aborts reply once it has received more than maxBytes.
void limitAnswerSize(QNetworkReply* reply, qint64 maxBytes = kMaxAnswerBytes);

// The update answer's "fileSize": a number rounded to the nearest integer, a decimal
// string parsed, anything else 0.
qint64 readFileSize(const QJsonValue& value);

// Network text for display: at most maxChars characters, control characters dropped.
QString boundedText(const QString& text, int maxChars);

}  // namespace services

#endif
