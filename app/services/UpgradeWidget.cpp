/*
 * Leads the user from an update offer through the download to the start of the installer.
 * setDownloadInfo stores the offer; confirming it runs startDownload, which opens a file in
 * m_folder and streams the reply into it through onReadyRead. slotDownloadFinished checks the
 * package and moves to the install question, and installPackage checks once more before starting
 * it. m_reply is non-null while a download runs, and the output file travels with it as a
 * property. abort() calls slotDownloadFinished synchronously, which is why flags are set before it
 * and pointers copied.
 */
#include "UpgradeWidget.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <limits>

#include <unistd.h>

#include "ServiceRequests.h"
#include "UiScale.h"
#include "WindowShape.h"
#include "UpdateManager.h"
#include "oskora/platform/shell.h"
#include "OskoraLog.h"

namespace shell = oskora::platform::shell;

namespace {

// The version name comes from the network, so its length in the prompt is capped.
constexpr int kMaxVersionChars = 64;
const char kUserAgent[] = "YourApp-Updater/1.0";
// Each reply carries its own QFile under this name. Whoever takes a reply down must delete that
// file too, as the reply does not own it.
const char kOutputFileProperty[] = "outputFile";

// A function and not a constant, so that the text is translated at the time of each call.
QString downloadFailedText()
{
    return UpgradeWidget::tr("Download failed, please check network and try again.");
}

QString checkFailedText()
{
    return UpgradeWidget::tr("The downloaded package failed its check, please download it again.");
}

QString noKeyText()
{
    return UpgradeWidget::tr("The update cannot be verified: no usable update key is configured.");
}

QString tooLargeText()
{
    return UpgradeWidget::tr("The update package is too large.");
}

// Bytes per second that a download must average at least.
constexpr qint64 kMinDownloadRate = 64 * 1024;
// Caps what Qt holds in memory; the transfer waits when onReadyRead has not yet emptied the
// buffer.
constexpr qint64 kDownloadReadBuffer = 1024 * 1024;

QString startFailedText()
{
    return UpgradeWidget::tr("The update package could not be started.");
}

}  // namespace

UpgradeWidget::UpgradeWidget(const QString& appId, const QString& localVersion, int scope, QWidget* parent,
                             const UpdateService& service)
    : QWidget(parent)
    , m_appId(appId)
    , m_localVersion(localVersion)
    , m_scope(scope)
    , m_service(service)
{
    m_network = services::makeNetworkManager(this);
    initUi();
}

UpgradeWidget::~UpgradeWidget()
{
    if (m_reply) {
        // Must come before abort(), whose finished signal would otherwise run slotDownloadFinished
        // on a widget that is being destroyed.
        m_reply->disconnect(this);
        m_cancelling = true;
        m_reply->abort();
        // The file is closed by its deletion before the unfinished package is removed from the
        // folder below.
        delete m_reply->property(kOutputFileProperty).value<QObject*>();
        m_reply->deleteLater();
        m_reply = nullptr;
        if (!m_packageName.isEmpty())
            m_folder.Remove(m_packageName);
    }
    // The ring is a top-level window without a parent, so it would outlive this widget.
    closeRing();
}

// The generic cache location holds no application name, so the path names its own subfolder.
QString UpgradeWidget::downloadFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
           + QStringLiteral("/Oskora/OskoraUpdates");
}

QString UpgradeWidget::packageFileName(const QUrl& url)
{
    // The last segment is taken before decoding, so that an encoded '/' stays inside it.
    const QString path = url.path(QUrl::FullyEncoded);
    const QString segment = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const QString name = QUrl::fromPercentEncoding(segment.toUtf8());
    // The name must denote a file directly inside the download folder: "a%2Fb" decodes to "a/b"
    // and is refused. A NUL would cut the name short in system calls, and a leading '-' could be
    // read as an option. An empty result means refusal.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || name.contains(QLatin1Char('/')) || name.contains(QChar(0)) || name.startsWith(QLatin1Char('-')))
        return {};
    return name;
}

void UpgradeWidget::initUi()
{
    // The fixed size stands in when no screen is present, so that the layout sums below still
    // work.
    const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                          : QRect(0, 0, 1920, 1080);
    setGeometry(screen);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setObjectName(QStringLiteral("upgradeWidget"));
    const int W = screen.width();
    const int H = screen.height();

    m_mainPage = new QWidget(this);
    m_mainPage->setObjectName(QStringLiteral("mainPage"));
    m_mainPage->setMinimumSize(uiScaled(640), uiScaled(280));
    m_mainPage->setStyleSheet(QStringLiteral("QWidget#mainPage { background-color: #2D3738; border-radius: 12px; }"));
    // On a 1920 by 1080 area this puts the card's top left corner at (640, 405), as if the card
    // were a third of the width and a quarter of the height. Its real size comes from the minimum
    // size and the layout.
    m_mainPage->move((W - W / 3) / 2, (H - H / 4) / 2);
    // The full-screen backdrop is no part of the window: only the card shows and takes clicks,
    // also without a compositing manager.
    WindowShape::roundedCard(this, m_mainPage, 12);

    auto* mainLayout = new QVBoxLayout(m_mainPage);
    const int margin = uiScaled(20);
    mainLayout->setContentsMargins(margin, margin, margin, margin);

    m_titleLabel = new QLabel(tr("提示"), m_mainPage);
    QFont titleFont = m_titleLabel->font();
    titleFont.setPointSize(20);
    titleFont.setWeight(75);
    m_titleLabel->setFont(titleFont);
    m_titleLabel->setAlignment(Qt::AlignLeft);
    m_titleLabel->setStyleSheet(
        QStringLiteral("QLabel { color: white; font-weight: bold;background-color: #2D3738;  }"));
    mainLayout->addWidget(m_titleLabel, 0, Qt::AlignTop);

    m_centerContent = new QWidget(m_mainPage);
    m_centerContent->setObjectName(QStringLiteral("centerContentWidget"));
    m_centerContent->setStyleSheet(QStringLiteral("QWidget#centerContentWidget { background-color: #2D3738;  }"));
    mainLayout->addWidget(m_centerContent, 1);
    auto* centerLayout = new QVBoxLayout(m_centerContent);
    centerLayout->setContentsMargins(0, 0, 0, 0);
    centerLayout->setSpacing(0);
    m_pages = new QStackedWidget(m_centerContent);
    m_pages->setObjectName(QStringLiteral("contentStackedWidget"));
    m_pages->setStyleSheet(QStringLiteral("QWidget#contentStackedWidget { background-color: #2D3738;  }"));
    centerLayout->addWidget(m_pages);

    auto* buttonRow = new QWidget(m_mainPage);
    buttonRow->setObjectName(QStringLiteral("buttonWidget"));
    buttonRow->setStyleSheet(QStringLiteral("QWidget#buttonWidget { background-color: #2D3738;  }"));
    mainLayout->addWidget(buttonRow, 0, Qt::AlignBottom);
    auto* buttonLayout = new QHBoxLayout(buttonRow);
    buttonLayout->setSpacing(30);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    const int h = uiScaled(48);
    // A radius of half the height gives round ends: a height of 48 takes 24.
    const QString buttonStyle = QStringLiteral(
                                    "QPushButton { background-color: transparent; color: white; border: 2px solid "
                                    "rgba(255,255,255,200); border-radius: %1px; padding: 0 20px;}")
                                    .arg(h / 2);
    // Captures locals by reference, so it must not outlive initUi.
    auto makeButton = [&](const QString& name) {
        auto* button = new QPushButton(buttonRow);
        button->setObjectName(name);
        button->setMinimumSize(uiScaled(160), h);
        QFont f = button->font();
        f.setPointSize(16);
        button->setFont(f);
        button->setStyleSheet(buttonStyle);
        return button;
    };
    m_confirmButton = makeButton(QStringLiteral("confirmButton"));
    m_cancelButton = makeButton(QStringLiteral("cancelButton"));
    buttonLayout->addStretch();
    buttonLayout->addWidget(m_confirmButton);
    buttonLayout->addWidget(m_cancelButton);
    buttonLayout->addStretch();

    auto font16 = [](QWidget* w) {
        QFont f = w->font();
        f.setPointSize(16);
        w->setFont(f);
    };

    // Page 0: the prompt.
    auto* updatePage = new QWidget;
    updatePage->setObjectName(QStringLiteral("updateContent"));
    updatePage->setStyleSheet(QStringLiteral("QWidget#updateContent { background-color: #2D3738;  }"));
    auto* updateLayout = new QVBoxLayout(updatePage);
    updateLayout->setSpacing(0);
    updateLayout->setContentsMargins(0, 0, 0, 0);
    m_messageLabel = new QLabel(tr("正在下载 ..."), updatePage);
    m_messageLabel->setObjectName(QStringLiteral("messageLabel"));
    // The prompt includes a version name from the network; as plain text, markup in it is shown
    // and not interpreted.
    m_messageLabel->setTextFormat(Qt::PlainText);
    m_messageLabel->setAlignment(Qt::AlignLeft);
    m_messageLabel->setWordWrap(true);
    m_messageLabel->setStyleSheet(QStringLiteral("QLabel { color: white; background-color: #2D3738;}"));
    font16(m_messageLabel);
    updateLayout->addWidget(m_messageLabel, 0, Qt::AlignVCenter);
    // setPage selects pages by index, so the order of the three addWidget calls must match the
    // numbers 0, 1 and 2 used there.
    m_pages->addWidget(updatePage);

    // Page 1: the download.
    auto* downloadPage = new QWidget;
    downloadPage->setObjectName(QStringLiteral("downloadContent"));
    downloadPage->setStyleSheet(QStringLiteral("QWidget#downloadContent { background-color: #2D3738;  }"));
    auto* downloadLayout = new QVBoxLayout(downloadPage);
    downloadLayout->setSpacing(0);
    downloadLayout->setContentsMargins(0, 0, 0, 0);
    downloadLayout->addStretch();
    m_downloadTitle = new QLabel(tr("正在下载..."), downloadPage);
    m_downloadTitle->setAlignment(Qt::AlignLeft);
    m_downloadTitle->setStyleSheet(QStringLiteral(
        "QLabel {color: white;margin-top:30px; margin-bottom:30px;background-color: #2D3738}"));
    font16(m_downloadTitle);
    downloadLayout->addWidget(m_downloadTitle, 0, Qt::AlignLeft);
    m_progressBar = new QProgressBar(downloadPage);
    m_progressBar->setRange(0, 100);
    // This and the label texts below are placeholders that startDownload resets to zero.
    m_progressBar->setValue(20);
    m_progressBar->setTextVisible(false);
    m_progressBar->setFixedHeight(uiScaled(12));
    m_progressBar->setStyleSheet(QStringLiteral(
        "QProgressBar { border: 0px solid #555555; border-radius: 6px; background-color: #53585B; }"
        "QProgressBar::chunk {  background-color: #81C7FF;   border-radius: 6px; }"));
    downloadLayout->addWidget(m_progressBar);
    auto* progressInfo = new QWidget(downloadPage);
    progressInfo->setObjectName(QStringLiteral("progressInfoWidget"));
    progressInfo->setStyleSheet(QStringLiteral("QWidget#progressInfoWidget { background-color: #2D3738;  }"));
    auto* progressInfoLayout = new QHBoxLayout(progressInfo);
    const QString infoStyle = QStringLiteral("QLabel { color: white;background-color: #2D3738 }");
    m_percentLabel = new QLabel(QStringLiteral("20% "), progressInfo);
    m_sizeLabel = new QLabel(QStringLiteral("20/100"), progressInfo);
    for (QLabel* label : {m_percentLabel, m_sizeLabel}) {
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet(infoStyle);
        font16(label);
    }
    progressInfoLayout->addWidget(m_percentLabel, 0, Qt::AlignLeft);
    progressInfoLayout->addWidget(m_sizeLabel, 0, Qt::AlignRight);
    downloadLayout->addWidget(progressInfo);
    downloadLayout->addStretch();
    m_pages->addWidget(downloadPage);

    // Page 2: the install question.
    auto* installPage = new QWidget;
    installPage->setStyleSheet(QStringLiteral("QWidget{background-color:#2D3738;}"));
    auto* installLayout = new QVBoxLayout(installPage);
    installLayout->setSpacing(uiScaled(20));
    installLayout->setContentsMargins(0, 0, 0, 0);
    installLayout->addStretch();
    auto* question = new QLabel(tr("你想现在安装应用程序吗？"), installPage);
    question->setWordWrap(true);
    question->setAlignment(Qt::AlignLeft);
    question->setStyleSheet(QStringLiteral("QLabel{color:white;}"));
    font16(question);
    installLayout->addWidget(question);
    installLayout->addStretch();
    m_pages->addWidget(installPage);

    // Gives the buttons their texts and handlers, which makeButton leaves unset.
    showUpdatePage();
}

// The same two buttons serve all three pages; the member pointers say what a click does on the
// page being shown.
void UpgradeWidget::setPage(int index, const QString& confirmText, const QString& cancelText,
                            void (UpgradeWidget::*confirm)(), void (UpgradeWidget::*cancel)())
{
    m_pages->setCurrentIndex(index);
    m_confirmButton->setText(confirmText);
    m_cancelButton->setText(cancelText);
    // Old handlers must go first, or one click would also run those of the pages shown before.
    disconnect(m_confirmButton, &QPushButton::clicked, nullptr, nullptr);
    disconnect(m_cancelButton, &QPushButton::clicked, nullptr, nullptr);
    connect(m_confirmButton, &QPushButton::clicked, this, confirm);
    connect(m_cancelButton, &QPushButton::clicked, this, cancel);
}

void UpgradeWidget::showUpdatePage()
{
    setPage(0, tr("确认"), tr("取消"), &UpgradeWidget::slotConfirmClicked, &UpgradeWidget::slotCancelClicked);
}

void UpgradeWidget::showDownloadPage()
{
    // Here the confirm button sends the running download to the background; it does not start the
    // installation.
    setPage(1, tr("后台下载"), tr("取消下载"), &UpgradeWidget::slotBgDownloadClicked,
            &UpgradeWidget::slotCancelDownloadClicked);
}

void UpgradeWidget::showInstallPage()
{
    setPage(2, tr("确认"), tr("取消"), &UpgradeWidget::installPackage, &UpgradeWidget::slotCancelClicked);
}

// Stores the offer that later steps check against: the size bounds the transfer, and the version
// must match the signed package. Call it before the user can confirm.
void UpgradeWidget::setDownloadInfo(const QString& url, qint64 fileSize, const QString& versionName)
{
    m_downloadUrl = url;
    m_expectedSize = fileSize;
    m_offeredVersion = versionName;
    // The label gets a shortened version name while m_offeredVersion keeps the full one for the
    // checks. A size of 52428800 reads "50.00".
    m_messageLabel->setText(tr("检测到新版本V%1(%2MB),是否立即更新?")
                                .arg(services::boundedText(versionName, kMaxVersionChars),
                                     QString::number(double(fileSize) / 1024 / 1024, 'f', 2)));
    showUpdatePage();
}

void UpgradeWidget::showFailure(const QString& text)
{
    // The page comes first, then the text. Its confirm button leads back to slotConfirmClicked, so
    // the user can retry from the failure message.
    showUpdatePage();
    m_messageLabel->setText(text);
}

void UpgradeWidget::slotConfirmClicked()
{
    // The page is switched before the start, because startDownload may fail at once and return to
    // page 0; the other way round its message would be covered.
    showDownloadPage();
    startDownload();
}

void UpgradeWidget::slotCancelClicked()
{
    // With WA_DeleteOnClose, as set by UpdateManager, this also destroys the widget.
    close();
}

// Refuses or starts one download. Every refusal returns through showFailure; on success the
// transfer goes on in the slots connected here. The checks run before the old reply and folder are
// touched.
void UpgradeWidget::startDownload()
{
    // Everything that can be checked before the download is checked first.
    if (!shell::IsUsablePublicKey(m_service.publicKey)) {
        qCWarning(lcServices, "UpgradeWidget::startDownload no usable update key");
        showFailure(noKeyText());
        return;
    }
    // The bounds also keep the later sums on m_expectedSize meaningful: the deadline, and the room
    // left in onReadyRead.
    if (m_expectedSize <= 0 || m_expectedSize > m_service.maxPackageSize) {
        qCWarning(lcServices, "UpgradeWidget::startDownload refused the package size");
        showFailure(tooLargeText());
        return;
    }
    // Strict parsing makes a malformed address invalid, which the isHttps test then refuses.
    const QUrl url(m_downloadUrl, QUrl::StrictMode);
    const QString name = packageFileName(url);
    if (!services::isHttps(url) || name.isEmpty()
        || UpdateManager::compareVersion(m_offeredVersion, m_localVersion) <= 0) {
        // Reached for an address that is not https, a path without a usable file name, or an
        // offered version that is not newer than the local one.
        qCWarning(lcServices, "UpgradeWidget::startDownload refused the download");
        showFailure(downloadFailedText());
        return;
    }
    // A download still running is dropped before the folder is reset. Disconnected first, it
    // cannot report a failure for the new one.
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        delete m_reply->property(kOutputFileProperty).value<QObject*>();
        m_reply->deleteLater();
        m_reply = nullptr;
    }
    if (!m_folder.Reset(downloadFolder())) {
        qCWarning(lcServices, "UpgradeWidget::startDownload cannot prepare the private download folder");
        showFailure(downloadFailedText());
        return;
    }
    // From here on m_packageName names the file that cancelling, failing and the destructor
    // remove.
    m_packageName = name;
    m_packagePath = m_folder.Path() + QLatin1Char('/') + name;
    auto* file = new QFile;
    // The folder creates the file and hands over a descriptor, so the file is not opened again by
    // path.
    const int fd = m_folder.CreateFile(name);
    if (fd < 0 || !file->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        // Until open succeeds the descriptor is still ours to close; afterwards AutoCloseHandle
        // leaves that to the QFile.
        if (fd >= 0)
            ::close(fd);
        delete file;
        showFailure(downloadFailedText());
        return;
    }

    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", kUserAgent);
    services::requestIdentityEncoding(request);
    // Both belong to a single transfer; a flag left from a broken download would make the handlers
    // ignore this one.
    m_received = 0;
    m_downloadBroken = false;
    m_reply = m_network->get(request);
    m_reply->setReadBufferSize(kDownloadReadBuffer);
    // Attached before any data can arrive, since onReadyRead finds its target through this
    // property.
    m_reply->setProperty(kOutputFileProperty, QVariant::fromValue<QObject*>(file));
    // A configured deadline wins. Otherwise it is one minute plus the time at the minimum rate: 64
    // MiB takes 1024000 ms, so 1084000 ms in all.
    const qint64 deadline = m_service.downloadDeadlineMs > 0
                                ? m_service.downloadDeadlineMs
                                : 60000 + m_expectedSize * 1000 / kMinDownloadRate;
    // QTimer takes an int, so a longer deadline is capped instead of wrapping. The answer goes to
    // a file, hence a bare deadline and no collector.
    services::setDeadline(m_reply, int(qMin<qint64>(deadline, std::numeric_limits<int>::max())));
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &UpgradeWidget::onDownloadHeaders);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &UpgradeWidget::slotDownloadProgress);
    connect(m_reply, &QNetworkReply::finished, this, &UpgradeWidget::slotDownloadFinished);
    connect(m_reply, &QNetworkReply::readyRead, this, &UpgradeWidget::onReadyRead);

    m_progress = 0;
    m_progressBar->setValue(0);
    m_percentLabel->setText(QStringLiteral("0%"));
    m_sizeLabel->setText(QStringLiteral("0/0 MB"));
}

void UpgradeWidget::breakDownload()
{
    // Set before abort(), which runs slotDownloadFinished at once; there the flag makes the
    // download count as failed. After this call the file is deleted and m_reply is null, so
    // callers must not use either again.
    m_downloadBroken = true;
    if (m_reply)
        m_reply->abort();
}

void UpgradeWidget::onDownloadHeaders()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    // A signal from a reply that has been replaced must not break the current download.
    if (!reply || reply != m_reply || m_downloadBroken)
        return;
    // The package comes as it is, and as long as announced, or not at all.
    const QByteArray coding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    // Stays false when no length is announced; the size is then enforced by onReadyRead and the
    // package check.
    bool hasLength = false;
    const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&hasLength);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A redirect answer has a length of its own that says nothing about the package, so it passes.
    const bool redirect = status >= 300 && status < 400;
    if (!redirect && ((!coding.isEmpty() && coding != "identity") || (hasLength && length != m_expectedSize))) {
        qCWarning(lcServices, "UpgradeWidget::startDownload refused the answer's length or coding");
        breakDownload();
    }
}

void UpgradeWidget::onReadyRead()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply || m_downloadBroken)
        return;
    auto* file = qobject_cast<QFile*>(reply->property(kOutputFileProperty).value<QObject*>());
    if (!file)
        return;
    // Bytes beyond the announced size are never written.
    const QByteArray data = reply->read(qMin(reply->bytesAvailable(), m_expectedSize - m_received + 1));
    // The read above allows one byte too many so that an overrun shows: with 1000 expected and 990
    // received, up to 11 bytes come, and 1001 breaks the download.
    m_received += data.size();
    // The size test stands first, so the surplus block is dropped unwritten. A short write, as on
    // a full disk, also ends the download.
    if (m_received > m_expectedSize || file->write(data) != data.size())
        breakDownload();
}

void UpgradeWidget::slotDownloadProgress(qlonglong bytesReceived, qlonglong bytesTotal)
{
    // An unknown total arrives as -1; the display then stays as it was, and a division by zero is
    // avoided.
    if (bytesTotal <= 0)
        return;
    // Multiplied in 64 bits before dividing, and rounded down: 3 of 8 bytes gives 37, and 100
    // appears at the full size.
    m_progress = int(bytesReceived * 100 / bytesTotal);
    m_progressBar->setValue(m_progress);
    m_percentLabel->setText(QStringLiteral("%1%").arg(m_progress));
    m_sizeLabel->setText(QStringLiteral("%1/%2 MB")
                             .arg(QString::number(double(bytesReceived) / 1048576, 'f', 1),
                                  QString::number(double(bytesTotal) / 1048576, 'f', 1)));
    // The repaint reaches paintRing through eventFilter.
    if (m_ring)
        m_ring->update();
}

// The common end of a download, whether complete, failed, broken or aborted. It deletes the file
// and the reply in each case and clears m_reply if that is still the same reply.
void UpgradeWidget::slotDownloadFinished()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply)
        return;
    const QVariant property = reply->property(kOutputFileProperty);
    // A reply without an output file has nothing to check or remove.
    if (!property.canConvert<QObject*>()) {
        reply->deleteLater();
        if (reply == m_reply)
            m_reply = nullptr;
        return;
    }
    auto* file = qobject_cast<QFile*>(property.value<QObject*>());
    if (file) {
        if (reply->error() == QNetworkReply::NoError && !m_downloadBroken) {
            // Closing writes out what QFile still buffers; the check below must see the whole
            // package.
            file->close();
            if (verifyPackage()) {
                // The download may have run in the background, with this window hidden behind the
                // ring.
                closeRing();
                show();
                showInstallPage();
            } else {
                m_folder.Remove(m_packageName);
                showFailure(checkFailedText());
            }
        } else if (!m_cancelling) {
            // Skipped for a cancel by the user, where slotCancelDownloadClicked removes the
            // package and closes the window without a failure message.
            file->close();
            m_folder.Remove(m_packageName);
            showFailure(downloadFailedText());
        }
        delete file;
    }
    reply->deleteLater();
    if (reply == m_reply)
        m_reply = nullptr;
}

bool UpgradeWidget::verifyPackage()
{
    // A package signed for this program and the version offered, which is newer than ours.
    if (UpdateManager::compareVersion(m_offeredVersion, m_localVersion) <= 0)
        return false;
    // Decides whether the install page is offered. The package then lies on disk until the user
    // answers, so installPackage does not rely on this result.
    const shell::PackageStatus status = shell::VerifyPackage(m_folder, m_packageName, m_expectedSize,
                                                             m_service.publicKey, {m_appId, m_offeredVersion});
    if (status != shell::PackageStatus::Ok)
        qCWarning(lcServices, "UpgradeWidget::verifyPackage failed:%d", int(status));
    return status == shell::PackageStatus::Ok;
}

void UpgradeWidget::installPackage()
{
    // Without a package on disk the click does nothing.
    if (m_packageName.isEmpty() || !m_folder.Exists(m_packageName))
        return;
    // What starts is exactly the bytes whose signature is checked here, held where
    // nothing can change them.
    int installer = -1;
    // The version is compared before loading; when it is not newer, the status becomes
    // WrongVersion and no installer is loaded.
    const shell::PackageStatus status =
        UpdateManager::compareVersion(m_offeredVersion, m_localVersion) > 0
            ? shell::LoadVerifiedInstaller(m_folder, m_packageName, m_expectedSize, m_service.publicKey,
                                           {m_appId, m_offeredVersion}, &installer)
            : shell::PackageStatus::WrongVersion;
    if (status != shell::PackageStatus::Ok) {
        qCWarning(lcServices, "UpgradeWidget::installPackage check failed:%d", int(status));
        // A package that fails here is deleted, and confirming again starts a fresh download.
        m_folder.Remove(m_packageName);
        showFailure(checkFailedText());
        return;
    }
    // The result is kept so that our descriptor is closed on success and failure alike before the
    // outcome is judged.
    const bool started =
        shell::StartInstaller(installer, m_packageName, {QStringLiteral("/s"), QStringLiteral("/autoupdate")});
    ::close(installer);
    if (!started) {
        showFailure(startFailedText());
        return;
    }
    // Reached only once the installer has started; a failed start leaves the program running.
    QCoreApplication::quit();
}

void UpgradeWidget::slotBgDownloadClicked()
{
    // Normally a download is under way and simply goes on; one is started here only if none is.
    if (!m_reply)
        startDownload();
    // Hidden and not closed: closing could delete the widget, and its destructor aborts the
    // download.
    hide();
    showProgressRing();
}

void UpgradeWidget::slotCancelDownloadClicked()
{
    if (m_reply) {
        // slotDownloadFinished clears m_reply during abort(), so the comparison below needs this
        // copy.
        QNetworkReply* reply = m_reply;
        // Tells slotDownloadFinished, which runs inside abort(), to show no failure text.
        m_cancelling = true;
        reply->abort();  // finishes the reply at once
        m_cancelling = false;
        // True if abort() did not lead through slotDownloadFinished; the same clean-up is then
        // done here, exactly once.
        if (m_reply == reply) {
            reply->disconnect(this);
            delete reply->property(kOutputFileProperty).value<QObject*>();
            reply->deleteLater();
            m_reply = nullptr;
        }
    }
    // Comes after the QFile is gone, so the package is no longer open for writing.
    if (!m_packageName.isEmpty())
        m_folder.Remove(m_packageName);
    closeRing();
    close();
}

void UpgradeWidget::showProgressRing()
{
    // One ring at a time; a second request keeps the one shown.
    if (m_ring)
        return;
    // Without a parent the ring stays visible while this window is hidden.
    m_ring = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    m_ring->setObjectName(QStringLiteral("upgradeProgressRing"));
    m_ring->setFixedSize(uiScaled(120), uiScaled(120));
    m_ring->setAttribute(Qt::WA_TranslucentBackground);
    m_ring->setAttribute(Qt::WA_DeleteOnClose);
    m_ring->setCursor(Qt::PointingHandCursor);
    const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry()
                                                          : QRect(0, 0, 1920, 1080);
    // right() - left() is the width less one: a 1920 wide screen gives x = 1790, so a ring 120
    // wide ends at 1910.
    m_ring->move((screen.right() - screen.left()) - 129, 30);
    // The white disc, the part of the arc over it and nothing around: the arc's outer half would
    // show black beyond the drawn part without a compositing manager.
    QWidget* ring = m_ring;
    // For a width of 120 the disc has a radius of 53, one more than the circle paintRing draws.
    // The lambda holds the local pointer because closeRing clears m_ring while the ring still
    // exists.
    new WindowShape(ring, [ring] { return WindowShape::disc(QRectF(ring->rect()).center(), ring->width() / 2.0 - 8 + 1); });
    m_ring->show();
    // Lets this widget draw the ring and take its clicks without a separate widget class.
    m_ring->installEventFilter(this);
}

void UpgradeWidget::closeRing()
{
    if (!m_ring)
        return;
    QWidget* ring = m_ring;
    // Cleared, and the filter removed, before close(), so that events sent while closing no longer
    // reach eventFilter. WA_DeleteOnClose then frees the ring.
    m_ring = nullptr;
    ring->removeEventFilter(this);
    ring->close();
}

bool UpgradeWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_ring || watched != m_ring)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonPress) {
        // A press on the ring brings the window back on the page it was left on.
        closeRing();
        show();
        raise();
        activateWindow();
        return true;
    }
    if (event->type() == QEvent::Paint) {
        paintRing();
        // Returning true keeps the ring's own paint handling from running after ours.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void UpgradeWidget::paintRing()
{
    // Painting on another widget works here because the filter is called during that widget's
    // paint event.
    QPainter painter(m_ring);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset leaves room for the 8 pixel pen, which reaches 4 pixels to either side of the
    // circle.
    const QRect r = m_ring->rect().adjusted(8, 8, -8, -8);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 240));
    painter.drawEllipse(r);
    painter.setPen(QPen(QColor(QStringLiteral("#81C7FF")), 8, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(Qt::NoBrush);
    // Angles count in sixteenths of a degree: the arc starts at twelve o'clock, and a negative
    // span runs clockwise. 25 percent gives -90 * 16 = -1440.
    painter.drawArc(r, 90 * 16, -(m_progress * 360 / 100) * 16);
    painter.setPen(Qt::black);
    painter.setFont(QFont(QStringLiteral("Arial"), 16, 75));
    painter.drawText(r, Qt::AlignCenter, QStringLiteral("%1%").arg(m_progress));
}

// Left empty so that the translucent window draws nothing itself; what is seen is the card, a
// child widget.
void UpgradeWidget::paintEvent(QPaintEvent*)
{
}

// A check made by the widget itself, with its outcome in signalCheckResult: 0 for a new version, 1
// for none, 2 for a missing reply, 3 for no service address or a failed request, 4 for an empty
// answer, 5 for unusable JSON.
void UpgradeWidget::slotCheckForUpdate()
{
    if (m_service.address.isEmpty()) {
        emit signalCheckResult(3, QStringLiteral("Network error:update service not configured"));
        return;
    }
    QNetworkRequest request(services::updateCheckUrl(m_service.address, m_appId, m_localVersion, m_scope));
    request.setRawHeader("User-Agent", kUserAgent);
    services::requestIdentityEncoding(request);
    QNetworkReply* reply = m_network->get(request);
    services::limitAnswerSize(reply, services::kMaxAnswerBytes, m_service.checkDeadlineMs);
    connect(reply, &QNetworkReply::finished, this, &UpgradeWidget::slotCheckNewVersionReplyFinished);
}

void UpgradeWidget::slotCheckNewVersionReplyFinished()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply) {
        emit signalCheckResult(2, QStringLiteral("QNetworkReply is nullptr"));
        return;
    }
    // Deferred because the reply is still emitting; takeAnswer reads it next.
    reply->deleteLater();
    const services::Answer answer = services::takeAnswer(reply);
    if (!answer.ok) {
        emit signalCheckResult(3, QStringLiteral("Network error:") + answer.error);
        return;
    }
    const QByteArray body = answer.body;
    if (body.isEmpty()) {
        emit signalCheckResult(4, QStringLiteral("Server returned empty data"));
        return;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    // Valid JSON that is not an object also fails, with the bare prefix as its text since there is
    // no parser error to add.
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        emit signalCheckResult(5, QStringLiteral("JSON parse error:")
                                      + (parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                                      : QString()));
        return;
    }
    const QJsonObject fields = doc.object();
    const QString versionName = fields.value(QStringLiteral("versionName")).toString();
    qCDebug(lcServices, "***********serverVersionName:%s,appVersion:%s", versionName.toUtf8().constData(),
             m_localVersion.toUtf8().constData());
    // An empty version name has no parts and reads as 0, so it ends here as no new version.
    if (compareVersion(versionName, m_localVersion) < 1) {
        emit signalCheckResult(1, QStringLiteral("No new version"));
        return;
    }
    const QString url = fields.value(QStringLiteral("urlLocal")).toString();
    // The offer is stored before the signal, so a receiver that shows the window finds the prompt
    // ready.
    setDownloadInfo(url, services::readFileSize(fields.value(QStringLiteral("fileSize"))), versionName);
    emit signalCheckResult(0, url);
}

// Compares every run of digits in turn, whatever separates them: "V2.0-beta3" reads as 2, 0, 3,
// and missing parts as 0. The download steps use UpdateManager::compareVersion instead.
int UpgradeWidget::compareVersion(const QString& a, const QString& b)
{
    static const QRegularExpression nonDigits(QStringLiteral("[^0-9]"));
    const QStringList pa = a.split(nonDigits, Qt::SkipEmptyParts);
    const QStringList pb = b.split(nonDigits, Qt::SkipEmptyParts);
    for (int i = 0; i < qMax(pa.size(), pb.size()); ++i) {
        const int x = i < pa.size() ? pa[i].toInt() : 0;
        const int y = i < pb.size() ? pb[i].toInt() : 0;
        if (x != y)
            return x > y ? 1 : -1;
    }
    return 0;
}
