#include "MainWindow.h"

#include "CameraController.h"
#include "CameraSettingsPanel.h"
#include "OverlayWidget.h"
#include "SubVideoHintOverlay.h"
#include "UiScale.h"
#include "VideoWidget.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Gap between the overlay and view 0's top and right edges when it is not attached to it.
constexpr int kOverlayMargin = 16;
} // namespace

// The window's form: its size, title and the central widget it starts with.
struct MainWindow::Form {
    QWidget* centralwidget = nullptr;

    void setupUi(QMainWindow* window)
    {
        if (window->objectName().isEmpty())
            window->setObjectName(QStringLiteral("MainWindow"));
        window->resize(800, 600);
        centralwidget = new QWidget(window);
        centralwidget->setObjectName(QStringLiteral("centralwidget"));
        window->setCentralWidget(centralwidget);
        window->setWindowTitle(QCoreApplication::translate("MainWindow", "MainWindow"));
        QMetaObject::connectSlotsByName(window);
    }
};

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
    , ui(new Form)
{
    ui->setupUi(this);
    setStyleSheet(QStringLiteral("background:black;"));
    setAttribute(Qt::WA_TranslucentBackground);
    qApp->installEventFilter(this);

    cameraController = new CameraController(this);

    // Replaces (and deletes) the form's central widget.
    centralWidget = new QWidget(this);
    setCentralWidget(centralWidget);
    ui->centralwidget = nullptr;
    auto* layout = new QVBoxLayout(centralWidget);
    layout->setContentsMargins(0, 0, 0, 0);

    // The first view makes the process's presenter.
    videoWidgets[0] = new VideoWidget(0, centralWidget);
    layout->addWidget(videoWidgets[0]);

    showFullScreen();
    videoWidgets[0]->show();

    overlay = new OverlayWidget(nullptr);
    overlay->setVideoWidget(videoWidgets[0]);
    overlay->setCameraPresent(!bNoCamera);

    videoWidgets[1] = new VideoWidget(1, centralWidget);
    videoWidgets[2] = new VideoWidget(2, centralWidget);
    videoWidgets[1]->setFixedSize(uiScaled(700), uiScaled(400));
    videoWidgets[2]->setFixedSize(uiScaled(320), uiScaled(180));

    for (int i = 0; i < 3; ++i) {
        hintOverlays[i] = new SubVideoHintOverlay(videoWidgets[i]);
        hintOverlays[i]->coverRenderedView();
        hintOverlays[i]->setGeometry(videoWidgets[i]->rect());
        hintOverlays[i]->setVisible(i == 0);
    }
    // The first start is under way from here: the view says so until the camera answers.
    hintOverlays[0]->setLoading(true);
    hintOverlays[0]->setText(tr("开启设备中..."));

    QTimer::singleShot(0, this, [this] { firstLayout(); });

    settingsPanel = new CameraSettingsPanel(cameraController, this);
    settingsPanel->hide();

    initFirstConnections();
    initConnections();

    videoWidgets[0]->startPreviewAsync();

    QTimer::singleShot(1000, this, [this] { startUpdateCheck(); });
}

MainWindow::~MainWindow()
{
    // The overlay has no parent; it goes first, while the view it covers still exists.
    delete overlay;
    overlay = nullptr;
    qApp->removeEventFilter(this);
    delete ui;
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    endRunningRecording();
    VideoWidget::closePreview();
    QMainWindow::closeEvent(event);
}

VideoWidget* MainWindow::videoWidget(int stream) const
{
    return stream >= 0 && stream < 3 ? videoWidgets[stream] : nullptr;
}

SubVideoHintOverlay* MainWindow::hintOverlay(int stream) const
{
    return stream >= 0 && stream < 3 ? hintOverlays[stream] : nullptr;
}

// Installed on the application; lets every event through (the panel filters its own).
bool MainWindow::eventFilter(QObject*, QEvent*)
{
    return false;
}

void MainWindow::firstLayout()
{
    for (int i = 1; i < 3; ++i) {
        if (videoWidgets[i])
            videoWidgets[i]->hide();
    }
    if (overlay)
        overlay->show();
    update();
    resizeEvent(nullptr);
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    if (event)
        QMainWindow::resizeEvent(event);
    VideoWidget* view0 = videoWidgets[0];
    if (!view0 || !view0->isVisible())
        return;

    if (settingsPanel && settingsPanel->isVisible())
        settingsPanel->setGeometry(0, 0, width(), height());

    const int w0 = view0->width();
    const int h0 = view0->height();
    if (w0 == 0 || h0 == 0)
        return;

    if (overlay) {
        if (overlay->videoWidget() == view0)
            overlay->syncGeometry();
        else
            overlay->move(w0 - overlay->width() - kOverlayMargin, kOverlayMargin);
        overlay->raise();
    }

    // Full screen reaches X11 after the first layout: hint 0 follows view 0 here too.
    if (hintOverlays[0])
        hintOverlays[0]->setGeometry(view0->rect());

    const int cw = centralWidget->width();
    const int ch = centralWidget->height();
    if (videoWidgets[1]) {
        videoWidgets[1]->move(cw - videoWidgets[1]->width(), 0);
        videoWidgets[1]->raise();
    }
    if (videoWidgets[2]) {
        videoWidgets[2]->move(cw - videoWidgets[2]->width(), ch - videoWidgets[2]->height());
        videoWidgets[2]->raise();
    }
    for (int i = 1; i < 3; ++i) {
        if (videoWidgets[i] && hintOverlays[i])
            hintOverlays[i]->setGeometry(videoWidgets[i]->rect());
    }
}
