// UpdateManager: asks the update service once whether a newer version exists, reports
// the comparison and opens the upgrade window for a newer one. GUI thread only.
#ifndef OSKORA_UPDATEMANAGER_H
#define OSKORA_UPDATEMANAGER_H

#include <QObject>
#include <QString>

#include "AppConfig.h"

class QNetworkAccessManager;
class QWidget;

class UpdateManager : public QObject {
    Q_OBJECT
public:
    // With no service address checkForUpdate requests nothing.
    UpdateManager(const QString& appId, const QString& localVersion, int scope, QWidget* parentWidget,
                  QObject* parent = nullptr, const UpdateService& service = AppConfig::current().updateService());

    void checkForUpdate();

    // 1 when a is newer than b, -1 when older, 0 when equal (the build number in
    // parentheses counts only when both have one). A part that is not all decimal
    // digits reads as 0.
    static int compareVersion(const QString& a, const QString& b);

signals:
    void signalNoNewVersion();
    void signalCheckError(QString err);
    void signalVersionChecked(int result);

public slots:
    void slotCheckFinished();

private:
    QString appId;
    QString localVersion;
    int scope;
    QWidget* parentWidget;
    QNetworkAccessManager* m_network;
    UpdateService m_service;
};

#endif
