// PhotoShareManager: publishes a photo to the share service (MD5 check, upload when the
// service lacks it) and makes the QR code of its viewer address. GUI thread only.
#ifndef OSKORA_PHOTOSHAREMANAGER_H
#define OSKORA_PHOTOSHAREMANAGER_H

#include <QImage>
#include <QObject>
#include <QString>
#include <QUrl>

#include "AppConfig.h"

class QNetworkAccessManager;

class PhotoShareManager : public QObject {
    Q_OBJECT
public:
    // The service address comes from config; only an https address is used, and
    // redirects are followed only within its origin.
    explicit PhotoShareManager(QObject* parent = nullptr, const AppConfig& config = AppConfig::current());

    // Starts an independent chain for one photo: check, upload when needed, QR code.
    void share(const QString& filePath);

    static QString fileMd5(const QString& path);
    static QImage makeQrImage(const QString& text);

    void setTransferTimeout(int ms);

signals:
    void sigShowQRCode(QImage img);
    void sigError(QString msg);

private:
    void checkMd5(const QString& md5, const QString& filePath);
    void uploadPhoto(const QString& md5, const QString& filePath);
    void requestShare(const QString& md5);

    QNetworkAccessManager* m_network;
    QUrl m_baseUrl;
};

#endif
