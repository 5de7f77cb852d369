/*
 * Shares a photo by way of a web service and hands back a QR code that leads to it. share() hashes
 * the file, asks the service whether it already has that MD5, uploads the photo if not, and
 * finally draws the code for the address that shows it. The steps are chained through the finished
 * signals of the network replies, with the hash and path carried in the lambdas rather than in
 * members, so overlapping shares do not overwrite each other's data. Failures along the way are
 * reported through sigError.
 */
#include "PhotoShareManager.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QSslSocket>
#include <QtDebug>

#include <qrcodegen/qrcodegen.hpp>

#include <exception>
#include <optional>

#include "ServiceRequests.h"
#include "OskoraLog.h"

namespace {
// Width and height in pixels of one QR module; the smallest code, 21 modules wide, becomes a
// 168-pixel image.
constexpr int kModulePixels = 8;

QString unreadableText()
{
    return QStringLiteral("无法读取照片文件");
}
}  // namespace

PhotoShareManager::PhotoShareManager(QObject* parent, const AppConfig& config)
    : QObject(parent), m_network(services::makeNetworkManager(this, true))
{
    // An address that fails this test leaves m_baseUrl empty, and share() then reports the service
    // as not configured, even though AppConfig accepts plain http.
    if (services::isHttps(config.shareServiceUrl()))
        m_baseUrl = config.shareServiceUrl();
    qCDebug(lcServices) << "SSL support:" << QSslSocket::supportsSsl();
    qCDebug(lcServices) << QSslSocket::sslLibraryBuildVersionString();
    qCDebug(lcServices) << QSslSocket::sslLibraryVersionString();
}

void PhotoShareManager::setTransferTimeout(int ms)
{
    // Limits how long a transfer may go without moving any bytes, not its total time.
    m_network->setTransferTimeout(ms);
}

// The file is read before the address is checked, so an unreadable photo is reported as such even
// when no service is configured.
void PhotoShareManager::share(const QString& filePath)
{
    const QString md5 = fileMd5(filePath);
    if (md5.isEmpty()) {
        emit sigError(unreadableText());
        return;
    }
    if (m_baseUrl.isEmpty()) {
        emit sigError(QStringLiteral("分享服务未配置"));
        return;
    }
    qCDebug(lcServices, "PhotoShareManager::share filePath:%s", filePath.toUtf8().constData());
    checkMd5(md5, filePath);
}

// Hashes in chunks, so memory use does not grow with the photo. An empty string means the file
// could not be read; an empty file still gives a valid 32-digit hash.
QString PhotoShareManager::fileMd5(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Md5);
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(8192);
        // A failed read may never reach the end of the file, so without this test the loop could
        // run on or hash only part of the photo.
        if (chunk.isEmpty() && file.error() != QFileDevice::NoError)
            return {};
        hash.addData(chunk);
    }
    return QString::fromLatin1(hash.result().toHex());
}

void PhotoShareManager::checkMd5(const QString& md5, const QString& filePath)
{
    QNetworkRequest request(services::serviceUrl(m_baseUrl, QStringLiteral("/share/checkmd5?md5=%1").arg(md5)));
    services::requestIdentityEncoding(request);
    QNetworkReply* reply = m_network->get(request);
    services::limitAnswerSize(reply);
    // With this as the context object, the lambda is not called once the manager is destroyed.
    connect(reply, &QNetworkReply::finished, this, [this, reply, md5, filePath] {
        // Deletion waits for the event loop, so the reply can still be read below although this
        // runs inside its own signal.
        reply->deleteLater();
        const services::Answer answer = services::takeAnswer(reply);
        if (!answer.ok) {
            qCWarning(lcServices, "PhotoShareManager::checkMd5 failed:%s", answer.error.toUtf8().constData());
            emit sigError(answer.error);
            return;
        }
        const QJsonObject fields = QJsonDocument::fromJson(answer.body).object();
        // Only a JSON true counts as present. A body that is not a JSON object, a missing field or
        // a value such as 1 gives false and leads to an upload.
        const bool exist = fields.value(QStringLiteral("result")).toBool(false);
        qCDebug(lcServices, "PhotoShareManager::checkMd5 exist:%d", exist ? 1 : 0);
        if (exist)
            requestShare(md5);
        else
            uploadPhoto(md5, filePath);
    });
}

void PhotoShareManager::uploadPhoto(const QString& md5, const QString& filePath)
{
    auto* multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    // The file belongs to multiPart, so deleting multiPart on the failure path frees both.
    auto* file = new QFile(filePath, multiPart);
    if (!file->open(QIODevice::ReadOnly)) {
        delete multiPart;
        emit sigError(unreadableText());
        return;
    }

    QHttpPart md5Part;
    md5Part.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"md5\""));
    md5Part.setBody(md5.toUtf8());
    multiPart->append(md5Part);

    QHttpPart filePart;
    filePart.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"file\"; filename=\"image.jpg\""));
    // The part neither copies the file nor owns it: the content is read while the upload runs, so
    // the file must stay open until then.
    filePart.setBodyDevice(file);
    multiPart->append(filePart);

    QNetworkRequest request(services::serviceUrl(m_baseUrl, QStringLiteral("/share/upload")));
    services::requestIdentityEncoding(request);
    QNetworkReply* reply = m_network->post(request, multiPart);
    // The reply now owns multiPart and, through it, the file; its deleteLater() frees all three
    // after the transfer.
    multiPart->setParent(reply);
    services::limitAnswerSize(reply);
    connect(reply, &QNetworkReply::finished, this, [this, reply, md5] {
        reply->deleteLater();
        const services::Answer answer = services::takeAnswer(reply);
        if (!answer.ok) {
            qCWarning(lcServices, "PhotoShareManager::uploadPhoto failed:%s", answer.error.toUtf8().constData());
            emit sigError(answer.error);
            return;
        }
        requestShare(md5);
    });
}

// Sends nothing itself: it builds the address for the viewer's device and emits its QR code. If
// encoding fails, the image emitted is null.
void PhotoShareManager::requestShare(const QString& md5)
{
    const QString url = services::serviceUrl(m_baseUrl, QStringLiteral("/show?par=%1").arg(md5)).toString();
    qCDebug(lcServices, "PhotoShareManager::requestShare url:%s", url.toUtf8().constData());
    const QImage image = makeQrImage(url);
    qCDebug(lcServices) << "emit QR signal";
    emit sigShowQRCode(image);
}

QImage PhotoShareManager::makeQrImage(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    // QrCode has no default constructor, so the optional lets it be created inside the try block
    // and used after it.
    std::optional<qrcodegen::QrCode> encoded;
    try {
        encoded.emplace(qrcodegen::QrCode::encodeText(utf8.constData(), qrcodegen::QrCode::Ecc::MEDIUM));
    } catch (const std::exception&) {
        return {};  // too long for a QR code
    }
    const qrcodegen::QrCode& qr = *encoded;
    const int n = qr.getSize();
    QImage image(n * kModulePixels, n * kModulePixels, QImage::Format_RGB888);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setBrush(Qt::black);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            if (qr.getModule(x, y))
                painter.drawRect(x * kModulePixels, y * kModulePixels, kModulePixels, kModulePixels);
    painter.end();
    return image;
}
