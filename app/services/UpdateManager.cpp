/*
 * Runs one update check from query to outcome. checkForUpdate sends the version query and returns;
 * slotCheckFinished later reads the answer, compares versions and either opens an UpgradeWidget or
 * reports that there is nothing newer. A failure on the way ends in signalCheckError and no
 * window. compareVersion is static and is also the rule by which the upgrade window accepts a
 * download.
 */
#include "UpdateManager.h"

#include <algorithm>

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtDebug>

#include "ServiceRequests.h"
#include "UpgradeWidget.h"
#include "OskoraLog.h"

namespace {

// Missing parts read as 0, so "1.2" equals "1.2.0"; a number too large for int also reads as 0.
int partValue(const QStringList& parts, int i)
{
    if (i >= parts.size())
        return 0;
    // toInt would take " 2", "+2" and "2 " as 2.
    const QString& part = parts[i];
    if (part.isEmpty() || !std::all_of(part.begin(), part.end(), [](QChar c) { return c >= '0' && c <= '9'; }))
        return 0;
    bool ok = false;
    const int v = parts[i].toInt(&ok);
    return ok ? v : 0;
}

// "1.0.1(20260320)" -> "20260320"
QString buildNumber(const QString& version)
{
    const int open = version.indexOf(QLatin1Char('('));
    if (open < 0)
        return {};
    // Takes the text up to the next parenthesis of either kind, so "1.0(12" without a closing one
    // still gives "12".
    return version.mid(open + 1).section(QLatin1Char('('), 0, 0).section(QLatin1Char(')'), 0, 0);
}

}  // namespace

UpdateManager::UpdateManager(const QString& appId, const QString& localVersion, int scope, QWidget* parentWidget,
                             QObject* parent, const UpdateService& service)
    : QObject(parent)
    , appId(appId)
    , localVersion(localVersion)
    , scope(scope)
    , parentWidget(parentWidget)
    , m_network(services::makeNetworkManager(this))
    , m_service(service)
{
}

void UpdateManager::checkForUpdate()
{
    if (m_service.address.isEmpty()) {
        emit signalCheckError(QStringLiteral("update service not configured"));
        return;
    }
    const QUrl url = services::updateCheckUrl(m_service.address, appId, localVersion, scope);
    qCDebug(lcServices, "UpdateManager::checkForUpdate url:%s", url.toString().toUtf8().constData());
    QNetworkRequest request(url);
    services::requestIdentityEncoding(request);
    QNetworkReply* reply = m_network->get(request);
    // Attached before control returns to the event loop, so that no part of the answer passes
    // uncounted.
    services::limitAnswerSize(reply, services::kMaxAnswerBytes, m_service.checkDeadlineMs);
    connect(reply, &QNetworkReply::finished, this, &UpdateManager::slotCheckFinished);
}

void UpdateManager::slotCheckFinished()
{
    qCDebug(lcServices, "UpdateManager::slotCheckFinished start");
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply)
        return;
    // Deferred, since this slot runs inside a signal of the reply; the reply is still valid for
    // takeAnswer below.
    reply->deleteLater();
    const services::Answer answer = services::takeAnswer(reply);
    if (!answer.ok) {
        emit signalCheckError(answer.error);
        return;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(answer.body);
    if (!doc.isObject()) {
        emit signalCheckError(QStringLiteral("JSON error"));
        return;
    }
    const QJsonObject fields = doc.object();
    const QString versionName = fields.value(QStringLiteral("versionName")).toString();
    const QString urlLocal = fields.value(QStringLiteral("urlLocal")).toString();
    const qint64 fileSize = services::readFileSize(fields.value(QStringLiteral("fileSize")));
    qCDebug(lcServices) << "server:" << versionName;
    qCDebug(lcServices) << "local:" << localVersion;
    if (versionName.isEmpty()) {
        // Lies outside compareVersion's range of -1 to 1, so receivers can tell an answer without
        // a version name from a comparison.
        emit signalVersionChecked(-999);
        return;
    }
    const int r = compareVersion(versionName, localVersion);
    qCDebug(lcServices, "UpdateManager::slotCheckFinished result:%d", r);
    emit signalVersionChecked(r);
    if (r > 0) {
        auto* window = new UpgradeWidget(appId, localVersion, scope, parentWidget, m_service);
        // Nothing here keeps the pointer, so the window deletes itself on close; merely hiding it
        // leaves it alive.
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setDownloadInfo(urlLocal, fileSize, versionName);
        window->show();
    } else {
        emit signalNoNewVersion();
    }
}

// Parts compare as numbers, left to right: "1.10" beats "1.9" because 10 > 9. On a tie the build
// decides, so "1.0.1(20260320)" is newer than "1.0.1(20260301)".
int UpdateManager::compareVersion(const QString& a, const QString& b)
{
    const QStringList pa = a.section(QLatin1Char('('), 0, 0).split(QLatin1Char('.'));
    const QStringList pb = b.section(QLatin1Char('('), 0, 0).split(QLatin1Char('.'));
    for (int i = 0; i < qMax(pa.size(), pb.size()); ++i) {
        const int x = partValue(pa, i);
        const int y = partValue(pb, i);
        if (x > y)
            return 1;
        if (x < y)
            return -1;
    }
    const QString ba = buildNumber(a);
    const QString bb = buildNumber(b);
    if (ba.isEmpty() || bb.isEmpty())
        return 0;
    // A build text that is not a number converts to 0.
    const qint64 na = ba.toLongLong();
    const qint64 nb = bb.toLongLong();
    return na > nb ? 1 : (na < nb ? -1 : 0);
}
