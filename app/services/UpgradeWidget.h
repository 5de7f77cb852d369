// UpgradeWidget: offers a newer version, downloads its package into a private folder,
// verifies it against the configured update key (signed for this app id and for the
// version offered, which must be newer than ours) and hands over to the installer, which
// gets "/s" and "/autoupdate"; the program then quits. The download may go on in the
// background behind a small progress ring. GUI thread only.
#ifndef OSKORA_UPGRADEWIDGET_H
#define OSKORA_UPGRADEWIDGET_H

#include <QString>
#include <QUrl>
#include <QWidget>

#include "AppConfig.h"
#include "oskora/platform/shell.h"

class QLabel;
class QNetworkAccessManager;
class QNetworkReply;
class QProgressBar;
class QPushButton;
class QStackedWidget;

class UpgradeWidget : public QWidget {
    Q_OBJECT
public:
    UpgradeWidget(const QString& appId, const QString& localVersion, int scope, QWidget* parent = nullptr,
                  const UpdateService& service = AppConfig::current().updateService());
    ~UpgradeWidget() override;

    void setDownloadInfo(const QString& url, qint64 fileSize, const QString& versionName);
    void startDownload();
    void showUpdatePage();
    void showDownloadPage();
    void showInstallPage();
    void showProgressRing();
    bool verifyPackage();
    void installPackage();

    // Splits at every non-digit run and compares the numbers in order; the build number
    // in parentheses is one more component.
    static int compareVersion(const QString& a, const QString& b);

    // The private folder that downloads go to.
    static QString downloadFolder();
    // The package's file name: the URL's last path segment, decoded; empty when it is
    // empty, "." or "..", holds '/' or NUL, or starts with '-'.
    static QString packageFileName(const QUrl& url);

signals:
    void signalCheckResult(int resultCode, QString message);
    void signalWidgetClose();
    void signalDownloadFinished(QString downloadFilePath);

public slots:
    void slotConfirmClicked();
    void slotCancelClicked();
    void slotBgDownloadClicked();
    void slotCancelDownloadClicked();
    void slotCheckForUpdate();
    void slotCheckNewVersionReplyFinished();
    void slotDownloadProgress(qlonglong bytesReceived, qlonglong bytesTotal);
    void slotDownloadFinished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void initUi();
    void setPage(int index, const QString& confirmText, const QString& cancelText, void (UpgradeWidget::*confirm)(),
                 void (UpgradeWidget::*cancel)());
    void showFailure(const QString& text);
    void onReadyRead();
    void onDownloadHeaders();
    void breakDownload();
    void closeRing();
    void paintRing();

    QWidget* m_mainPage = nullptr;
    QWidget* m_centerContent = nullptr;
    QStackedWidget* m_pages = nullptr;
    QLabel* m_titleLabel = nullptr;
    QPushButton* m_confirmButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QLabel* m_messageLabel = nullptr;
    QLabel* m_downloadTitle = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QLabel* m_percentLabel = nullptr;
    QLabel* m_sizeLabel = nullptr;
    QNetworkAccessManager* m_network = nullptr;
    QNetworkReply* m_reply = nullptr;
    QString m_appId;
    QString m_localVersion;
    int m_scope = 0;
    QString m_downloadUrl;
    qint64 m_expectedSize = 0;
    QString m_packagePath;
    QWidget* m_ring = nullptr;
    int m_progress = 0;

    UpdateService m_service;
    QString m_offeredVersion;
    oskora::platform::shell::PrivateFolder m_folder;
    QString m_packageName;
    qint64 m_received = 0;
    bool m_cancelling = false;  // an abort of our own is under way
    bool m_downloadBroken = false;  // too many bytes, or a write failed
};

#endif
