// Request helpers shared by the share and update clients.
#ifndef OSKORA_SERVICEREQUESTS_H
#define OSKORA_SERVICEREQUESTS_H

#include <QByteArray>
#include <QString>
#include <QUrl>

class QJsonValue;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QObject;

namespace services {

// No transfer progress for this long ends a request with a time-out error.
constexpr int kTransferTimeoutMs = 30000;
// A service answer (JSON) must have arrived whole within this time.
constexpr int kAnswerDeadlineMs = 60000;
// Service answers (JSON) are read up to this size; a larger one is refused.
constexpr qint64 kMaxAnswerBytes = 64 * 1024;

// A network manager that never ignores TLS errors and times out stalled transfers.
// Redirects: sameOrigin follows only those to the request's own scheme, host and port;
// otherwise only those to equally or more secure addresses.
QNetworkAccessManager* makeNetworkManager(QObject* parent, bool sameOrigin = false);

// base (no trailing '/') followed by pathAndQuery, parsed tolerantly.
QUrl serviceUrl(const QUrl& base, const QString& pathAndQuery);

// The update service's version query.
QUrl updateCheckUrl(const QUrl& base, const QString& appId, const QString& localVersion, int scope);

bool isHttps(const QUrl& url);

// Asks for the answer's bytes as they are, with no content coding: Qt would otherwise ask
// for gzip and inflate it without limit.
void requestIdentityEncoding(QNetworkRequest& request);

// Collects reply's answer as it arrives, refusing (and aborting) an answer that is
// compressed, announces or brings more than maxBytes, or has not finished within
// deadlineMs. Call right after sending; read the result with takeAnswer.
void limitAnswerSize(QNetworkReply* reply, qint64 maxBytes = kMaxAnswerBytes,
                     int deadlineMs = kAnswerDeadlineMs);

// Ends reply with an error when it has not finished within ms.
void setDeadline(QNetworkReply* reply, int ms);
// True when reply was ended by its deadline.
bool deadlineExpired(const QNetworkReply* reply);

struct Answer {
    bool ok = false;
    QByteArray body;  // the whole answer when ok
    QString error;    // why not, when not ok
};
// The finished reply's answer as collected by limitAnswerSize.
Answer takeAnswer(QNetworkReply* reply);

// The update answer's "fileSize": a number rounded to the nearest integer, a decimal
// string parsed, anything else 0.
qint64 readFileSize(const QJsonValue& value);

// Network text for display: at most maxChars characters, control characters dropped.
QString boundedText(const QString& text, int maxChars);

}  // namespace services

#endif
