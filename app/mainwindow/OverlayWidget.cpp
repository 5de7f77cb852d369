/*
 * Runs a frameless window that floats over the video view with the buttons, statistics, toasts and
 * countdown. Event filters keep it at the view's place and size, and its window shape is cut to
 * the controls that show. Clicks for settings, files, photos and recording leave as signals;
 * results come back through calls such as onRecordStarted and onRecordStopped. A recording goes
 * from idle through starting to recording and back. A photo passes an optional countdown, then a
 * worker thread that may stamp it, then its toast. setVideoWidget attaches and shows the overlay.
 */
#include "OverlayWidget.h"

#include "CaptureNaming.h"
#include "CompositorWatch.h"
#include "NoticeDialog.h"
#include "PhotoDateStamp.h"
#include "PhotoShareManager.h"
#include "ShareDialog.h"
#include "StencilIcon.h"
#include "StencilLabel.h"
#include "StreamPasswordDialog.h"
#include "SvgSpinnerWidget.h"
#include "ToastLabel.h"
#include "UiScale.h"
#include "UniversalButton.h"
#include "WindowShape.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QThreadPool>
#include <QTimer>
#include <QTouchEvent>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include "OskoraLog.h"

namespace {

// The number of statistics rows and of stored texts, so valid stream indexes are 0 to 2.
constexpr int kStreams = 3;
constexpr int kColumns = 7;
constexpr int kRecordStartDelayMs = 1000;
constexpr int kTickMs = 1000;
constexpr int kRecordTickMarginMs = 5; // the record clock's tick comes this long after each second
constexpr int kInfoThrottleMs = 99; // an update this soon after the last shown one is dropped
constexpr int kCountdownSeconds = 10;
constexpr int kToastMs = 2000;
constexpr int kToastInfo = 1;
constexpr int kHotAreaSize = 50;
constexpr int kSecretClicks = 6;
constexpr int kMaxPlaceCorrections = 3;
constexpr int kBoxRadius = 6;
// Matches the fixed 10px radius in the info panel's style sheet, so controlsShape uses it
// unscaled; the two must change together.
constexpr int kPanelRadius = 10;
// The bar's pictures are discs of 3/4 of their box (with the outline); the spinner's picture is
// a ring from 23/32 to 29/32 of its half size.
constexpr qreal kButtonDisc = 0.75;
constexpr qreal kSpinnerOuter = 29.0 / 32;
constexpr qreal kSpinnerInner = 23.0 / 32;
constexpr qreal kEdge = 1.0; // room for antialiased edges

const char* const kValueStyle = "color: white; font-size: %1px;";
// The argument is the unscaled design size; scaling is left to uiScaledStyle, so a size that was
// already scaled must not be filled in.
const char* const kBoxStyle =
    "QLabel{color: white;background-color: rgba(0, 0, 0, 0.4);border-radius: 6px;padding: 6px 12px;font-size: %1px;}";

QString iconPath(const char* name)
{
    return QStringLiteral(":/icons/") + QLatin1String(name);
}

// The indicator picture of a feature code; empty when the code has none.
QString featureIcon(int code)
{
    // Codes 7 and 10 share one picture. Numbers in the gaps, such as 8 or 11, fall to the default.
    switch (code) {
    case 1: return iconPath("gesture_ptz_control.svg");
    case 2: return iconPath("facetrackingG.svg");
    case 3: return iconPath("soungtrackingG.svg");
    case 4: return iconPath("handtracking.svg");
    case 5: return iconPath("standtracking.svg");
    case 6: return iconPath("whiteboardTracking.svg");
    case 7: return iconPath("whiteboardTrackingG.svg");
    case 9: return iconPath("standtrackingG.svg");
    case 10: return iconPath("whiteboardTrackingG.svg");
    case 12: return iconPath("background.svg");
    case 13: return iconPath("beautify.svg");
    case 14: return iconPath("cameraControl.svg");
    case 15: return iconPath("whiteboardDetect.svg");
    case 16: return iconPath("blackboardDetect.svg");
    case 17: return iconPath("greenboardDetect.svg");
    case 20: return iconPath("facetracking.svg");
    case 30: return iconPath("soungtracking.svg");
    case 101: return iconPath("gallery.svg");
    case 102: return iconPath("grid.svg");
    case 103: return iconPath("roundtable.svg");
    case 201: return iconPath("mosaic.svg");
    default: return QString();
    }
}

QString twoDigits(int value)
{
    // Pads with zeros to two places: 7 becomes "07", while 100 keeps its three digits.
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

QRegion buttonDisc(const UniversalButton* button)
{
    // Measured on the picture, not on the button, and one pixel wider so the soft edge is not cut.
    // A picture of 120 by 120 gives a radius of 0.75 * 120 / 2 + 1 = 46.
    const QRectF picture = button->iconRect();
    return WindowShape::disc(picture.center(), kButtonDisc * std::min(picture.width(), picture.height()) / 2 + kEdge);
}

QRegion spinnerRing(const QWidget* spinner)
{
    // Worked out from the present size, because photos use a larger spinner than a recording's
    // start. At 60 pixels the half is 30, so the ring runs from 23/32 * 30 - 1, about 20.6, to
    // 29/32 * 30 + 1, about 28.2.
    const QRectF box(spinner->rect());
    const qreal half = std::min(box.width(), box.height()) / 2;
    return WindowShape::ring(box.center(), kSpinnerOuter * half + kEdge, kSpinnerInner * half - kEdge);
}

} // namespace

OverlayWidget::OverlayWidget(QWidget* parent, const AppConfig& config)
    : QWidget(parent)
    , m_config(config)
{
    // The record time and the statistics throttle both read m_clock in milliseconds; setClock can
    // put another source in its place.
    m_monotonic.start();
    m_clock = [this] { return m_monotonic.elapsed(); };

    // The window takes no focus, so using a control leaves the keyboard focus where it was.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_AcceptTouchEvents);
    setAttribute(Qt::WA_MouseTracking);
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    setFocusPolicy(Qt::NoFocus);

    // The widgets are built before the grid, initConnections and watchShapedParts, all of which
    // use the pointers set here.
    buildInfoPanel();
    buildControlBar();

    m_busySpinner = new SvgSpinnerWidget(iconPath("loader.svg"), this, true);
    m_busySpinner->setObjectName("busySpinner");
    m_busySpinner->setFixedSize(uiScaled(60), uiScaled(60));
    m_busySpinner->hide();

    buildRecordWidgets();

    m_toast = new ToastLabel(this);
    m_toast->setObjectName("toast");
    m_toast->setMaxWidth(uiScaled(700));
    m_toast->hide();

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(uiScaled(20), uiScaled(15), 0, uiScaled(20));
    grid->setSpacing(0);
    // The upper row takes all the spare height, which keeps the control bar at the bottom. The
    // spinner, tip, toast, record time, stop button and countdown are outside this grid and are
    // placed by hand.
    grid->setRowStretch(0, 1);
    grid->setRowStretch(1, 0);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    grid->addWidget(m_topRightPanel, 0, 1, Qt::AlignRight | Qt::AlignTop);
    grid->addWidget(m_controlBar, 1, 0, 1, 2);
    setMinimumSize(uiScaled(360), uiScaled(220));
    m_infoPanel->hide();

    initConnections();
    placeRecordStartIndicator();
    // From here on the length stays fixed; onVideoInfo and setStreamCount take their bounds from
    // it.
    m_videoInfos.resize(kStreams);

    qCDebug(lcView) << "OverlayWidget ctor this =" << this;

    m_clockTimer = new QTimer(this);
    connect(m_clockTimer, &QTimer::timeout, this, [this] {
        m_dateTimeLabel->setText(PhotoDateStamp::text(QDateTime::currentDateTime()));
        // The label's shape is part of the window's shape, so a new text needs a new shape. While
        // the label is hidden that work is saved.
        if (m_dateTimeLabel->isVisible())
            m_shape->invalidate();
    });

    m_countdownLabel = new StencilLabel(this);
    m_countdownLabel->setObjectName("countdownLabel");
    m_countdownLabel->setAlignment(Qt::AlignCenter);
    m_countdownLabel->setStyleSheet("QLabel{color: #FF8B59;font-weight: bold;}");
    // The label covers the whole overlay, so mouse events must pass through it to reach the
    // buttons underneath.
    m_countdownLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_countdownLabel->hide();
    m_countdownTimer = new QTimer(this);
    m_countdownTimer->setInterval(kTickMs);
    connect(m_countdownTimer, &QTimer::timeout, this, &OverlayWidget::onCountdownTick);

    m_shareManager = new PhotoShareManager(this, m_config);
    // Has no parent, so the destructor has to delete it.
    m_shareDialog = new ShareDialog(nullptr);
    connect(m_shareManager, &PhotoShareManager::sigShowQRCode, m_shareDialog, &ShareDialog::showQRCode);

    // One stamp at a time, off the GUI thread; each photo's toast and share follow its stamp.
    m_stampPool = new QThreadPool(this);
    m_stampPool->setMaxThreadCount(1);

    // Made once all the controls exist, because the callback reads every one of them.
    m_shape = new WindowShape(this, [this] { return controlsShape(); });
    watchShapedParts();
    // A compositing manager that starts or stops changes how the controls are drawn.
    connect(CompositorWatch::instance(), &CompositorWatch::activeChanged, this, [this] {
        m_shape->invalidate();
        update();
    });
}

OverlayWidget::~OverlayWidget()
{
    // Comes first: tasks still running or waiting in the pool use this object, its mutex and its
    // list of stamped photos.
    m_stampPool->waitForDone();
    if (m_recordTimer)
        m_recordTimer->stop();
    if (m_videoWidget)
        m_videoWidget->removeEventFilter(this);
    if (m_videoWindow)
        m_videoWindow->removeEventFilter(this);
    delete m_shareDialog;
}

UniversalButton* OverlayWidget::createControlButton(const QString& normal, const QString& focus,
    const QString& pressed, const QString& disabled, QWidget* parent)
{
    // Without a parent given, the button starts as a child of the overlay; adding it to a layout
    // of another widget later moves it there.
    const int side = uiScaled(120);
    UniversalButton* button = UniversalButton::createIconButton(normal, QSize(side, side), parent ? parent : this);
    button->setSvgIcons(normal, focus, pressed, QString(), disabled);
    return button;
}

// The button whose pictures are the stem's "_normal", "_focus", "_pressed" and "_disabled" SVG icons.
UniversalButton* OverlayWidget::createStandardButton(const char* stem, const char* objectName)
{
    const QString base = iconPath(stem);
    UniversalButton* button = createControlButton(base + "_normal.svg", base + "_focus.svg", base + "_pressed.svg",
        base + "_disabled.svg", nullptr);
    button->setObjectName(objectName);
    return button;
}

void OverlayWidget::buildInfoPanel()
{
    // Created without a parent; adding it to the box layout below makes it a child of
    // m_topRightPanel.
    m_infoPanel = new QWidget;
    m_infoPanel->setObjectName("infoPanel");
    m_infoPanel->setStyleSheet("#infoPanel{background-color: rgba(0, 0, 0, 0.3);border-radius: 10px;}");
    m_infoPanel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    m_topRightPanel = new QWidget(this);
    m_topRightPanel->setObjectName("topRightPanel");
    auto* box = new QVBoxLayout(m_topRightPanel);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(10);

    m_dateTimeLabel = new StencilLabel(m_topRightPanel);
    m_dateTimeLabel->setObjectName("dateTimeLabel");
    m_dateTimeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_dateTimeLabel->setStyleSheet(
        QString("QLabel{color: white;border-radius: 6px;padding: 6px 12px;font-size: %1px;}").arg(uiScaled(30)));
    m_dateTimeLabel->hide();
    box->addWidget(m_dateTimeLabel, 0, Qt::AlignRight);
    box->addWidget(m_infoPanel, 0, Qt::AlignRight);

    m_infoGrid = new QGridLayout(m_infoPanel);
    m_infoGrid->setContentsMargins(uiScaled(20), uiScaled(20), uiScaled(20), uiScaled(14));
    m_infoGrid->setHorizontalSpacing(uiScaled(40));
    m_infoGrid->setVerticalSpacing(uiScaled(20));
    const QString style = QString(kValueStyle).arg(uiScaled(14));
    const QStringList headers = {"视频流", "视频格式", "分辨率", "相机帧率", "相机码率", "显示帧率", "显示码率"};
    for (int c = 0; c < kColumns; ++c) {
        auto* label = new QLabel(headers[c], m_infoPanel);
        label->setStyleSheet(style);
        label->setAlignment(Qt::AlignCenter);
        m_infoGrid->addWidget(label, 0, c);
        m_infoGrid->setColumnStretch(c, 1);
        m_headerLabels.append(label);
    }
    for (int r = 0; r < kStreams; ++r) {
        QVector<QLabel*> row;
        for (int c = 0; c < kColumns; ++c) {
            auto* label = new QLabel("-", m_infoPanel);
            // Both numbers count from 0: value_1_2 is the second stream's third column, the
            // resolution.
            label->setObjectName(QString("value_%1_%2").arg(r).arg(c));
            // The texts come from the camera: never rich text.
            label->setTextFormat(Qt::PlainText);
            label->setStyleSheet(style);
            label->setAlignment(Qt::AlignCenter);
            label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
            label->setWordWrap(false);
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
            // The headings are in grid row 0 and row 1 stays empty, so stream r sits in row r + 2.
            // setVideoInfo uses the same offset when it collapses rows.
            m_infoGrid->addWidget(label, r + 2, c);
            row.append(label);
        }
        m_infoGrid->setRowMinimumHeight(r + 2, uiScaled(28));
        m_valueLabels.append(row);
    }
}

void OverlayWidget::buildControlBar()
{
    m_settingsButton = createStandardButton("setting", "settingsButton");
    m_fileButton = createStandardButton("file", "fileButton");
    m_captureButton = createStandardButton("capture", "captureButton");
    m_recordButton = createStandardButton("record", "recordButton");
    m_exitButton = createControlButton(iconPath("exit_normal.svg"), iconPath("exit_pressed.svg"),
        iconPath("exit_pressed.svg"), iconPath("exit_disabled.svg"), nullptr);
    m_exitButton->setObjectName("exitButton");
    m_aiIconButton = createStandardButton("setting", "aiIconButton");

    // The group widgets start without a parent and pass to the control bar when its layout takes
    // them. The buttons appear in the order of the list.
    auto group = [](QSizePolicy::Policy horizontal, std::initializer_list<QWidget*> buttons) {
        auto* widget = new QWidget;
        widget->setSizePolicy(horizontal, QSizePolicy::Preferred);
        auto* box = new QHBoxLayout(widget);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(0);
        for (QWidget* b : buttons)
            box->addWidget(b);
        return widget;
    };
    QWidget* left = group(QSizePolicy::Preferred, {m_settingsButton, m_fileButton});
    QWidget* centre = group(QSizePolicy::Fixed, {m_captureButton, m_recordButton, m_aiIconButton});
    QWidget* right = group(QSizePolicy::Preferred, {m_exitButton});
    // Stays hidden until setimageControlIcon is given a code to show.
    m_aiIconButton->hide();

    m_controlBar = new QWidget(this);
    m_controlBar->setObjectName("controlBar");
    auto* bar = new QGridLayout(m_controlBar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setHorizontalSpacing(0);
    bar->setVerticalSpacing(0);
    // The outer columns share the spare width equally, which keeps the capture and record buttons
    // in the middle.
    bar->setColumnStretch(0, 1);
    bar->setColumnStretch(1, 0);
    bar->setColumnStretch(2, 1);
    bar->addWidget(left, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    bar->addWidget(centre, 0, 1, Qt::AlignHCenter | Qt::AlignVCenter);
    bar->addWidget(right, 0, 2, Qt::AlignRight | Qt::AlignVCenter);
    m_controlBar->setFixedHeight(uiScaled(120));
}

void OverlayWidget::buildRecordWidgets()
{
    m_tipLabel = new QLabel("开始录像，本次录像的最高时长为1分钟", this);
    m_tipLabel->setObjectName("tipLabel");
    // At least its design size, wider where its text needs it.
    m_tipLabel->setMinimumSize(uiScaled(300), uiScaled(50));
    m_tipLabel->setAlignment(Qt::AlignCenter);
    m_tipLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_tipLabel->setStyleSheet(uiScaledStyle(QString(kBoxStyle).arg(14)));
    m_tipLabel->hide();

    m_recordTimeWidget = new QWidget(this);
    m_recordTimeWidget->setObjectName("recordTimeWidget");
    m_recordTimeWidget->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* box = new QHBoxLayout(m_recordTimeWidget);
    box->setContentsMargins(uiScaled(12), uiScaled(6), uiScaled(12), uiScaled(6));
    box->setSpacing(uiScaled(8));
    m_recordIcon = new StencilIcon(iconPath("volume1.svg"), QSize(uiScaled(20), uiScaled(30)), m_recordTimeWidget);
    box->addWidget(m_recordIcon);
    m_recordTimeLabel = new QLabel("00:00:00", m_recordTimeWidget);
    m_recordTimeLabel->setObjectName("recordTimeLabel");
    m_recordTimeLabel->setStyleSheet(uiScaledStyle(QString(kBoxStyle).arg(12)));
    box->addWidget(m_recordTimeLabel);
    m_recordTimeWidget->adjustSize();
    m_recordTimeWidget->hide();

    const int side = uiScaled(120);
    // Stays a child of the overlay, outside the bar: during a recording the bar lets the mouse
    // through, and this button must still take clicks.
    m_recordStopButton = createStandardButton("recordStop", "recordStopButton");
    m_recordStopButton->setFixedSize(side, side);
    m_recordStopButton->setIconSize(QSize(side, side));
    m_recordStopButton->hide();
}

void OverlayWidget::initConnections()
{
    connect(m_settingsButton, &QAbstractButton::clicked, this, [this] { emit settingsClicked(); });
    connect(m_exitButton, &QAbstractButton::clicked, this, [] { QCoreApplication::quit(); });
    connect(m_fileButton, &QAbstractButton::clicked, this, [this] { emit sigOpenFile(); });
    connect(m_captureButton, &QAbstractButton::clicked, this, [this] { onCaptureClicked(); });
    // The overlay handles its own signal here: the code that takes the photo emits
    // sigCaptureFinished with the outcome, and the overlay does the rest.
    connect(this, &OverlayWidget::sigCaptureFinished, this, &OverlayWidget::onCaptureFinished);
    connect(m_recordButton, &QAbstractButton::clicked, this, [this] { onRecordClicked(); });
    connect(m_recordStopButton, &QAbstractButton::clicked, this, [this] { onStopClicked(); });
}

// The shape follows the shows, hides, moves and resizes of the controls that make it and of
// the containers that place them; the statistics' value labels, which change ten times a
// second inside a panel of unchanged size, are not among them.
void OverlayWidget::watchShapedParts()
{
    const QList<QWidget*> parts = {m_settingsButton, m_fileButton, m_captureButton, m_recordButton, m_aiIconButton,
        m_exitButton, m_recordStopButton, m_busySpinner, m_tipLabel, m_toast, m_recordIcon, m_recordTimeLabel,
        m_infoPanel, m_dateTimeLabel, m_countdownLabel};
    for (QWidget* part : parts) {
        // Goes from each control up to the overlay, which is left out, since a container that
        // moves or hides takes its controls along. Shared containers such as the control bar are
        // passed to watch several times.
        for (QWidget* w = part; w && w != this; w = w->parentWidget())
            m_shape->watch(w);
    }
}

QRegion OverlayWidget::controlsShape() const
{
    QRegion shape;
    auto add = [&](const QWidget* widget, const QRegion& local) {
        // isVisibleTo tells whether the control would show if the overlay did. This gives the
        // right shape while the overlay is still hidden, which setVideoWidget needs because it
        // applies the shape before the first show. Each outline is moved from the control's
        // coordinates to the overlay's.
        if (widget && widget->isVisibleTo(this))
            shape += local.translated(widget->mapTo(this, QPoint(0, 0)));
    };
    for (const UniversalButton* button : {m_settingsButton, m_fileButton, m_captureButton, m_recordButton,
             m_aiIconButton, m_exitButton, m_recordStopButton})
        add(button, buttonDisc(button));
    add(m_busySpinner, spinnerRing(m_busySpinner));
    const int boxRadius = uiScaled(kBoxRadius);
    add(m_tipLabel, WindowShape::roundedRect(m_tipLabel->rect(), boxRadius));
    add(m_toast, WindowShape::roundedRect(m_toast->rect(), boxRadius));
    add(m_recordIcon, m_recordIcon->shape());
    add(m_recordTimeLabel, WindowShape::roundedRect(m_recordTimeLabel->rect(), boxRadius));
    add(m_infoPanel, WindowShape::roundedRect(m_infoPanel->rect(), kPanelRadius));
    add(m_dateTimeLabel, m_dateTimeLabel->shape());
    add(m_countdownLabel, m_countdownLabel->shape());
    return shape;
}

void OverlayWidget::setClock(Clock clock)
{
    // An empty function is ignored, so m_clock can be called without a test. Times already taken
    // are not converted, so a clock with another zero point should not be set during a recording.
    if (clock)
        m_clock = std::move(clock);
}

// ---- The view --------------------------------------------------------------------------

void OverlayWidget::setVideoWidget(QWidget* view)
{
    // A null view changes nothing: the present one stays attached.
    if (!view)
        return;
    // The former view and its window are released before the pointers change, since the pointers
    // are what leads back to them.
    if (m_videoWidget)
        m_videoWidget->removeEventFilter(this);
    if (m_videoWindow)
        m_videoWindow->removeEventFilter(this);
    m_videoWidget = view;
    view->installEventFilter(this);
    QWidget* top = view->window();
    // A view that is its own top-level window leaves this null; then there is no second object to
    // watch and no transient parent to set.
    m_videoWindow = top != view ? top : nullptr;
    if (m_videoWindow) {
        // Full screen reaches X11 late: the top-level's moves move the view too.
        m_videoWindow->installEventFilter(this);
        // A transient of the main window, so window managers keep it above that window.
        m_videoWindow->winId();
        // Asking for the id makes Qt create the native window; before that, windowHandle() can be
        // null and there would be nothing to give a transient parent.
        winId();
        if (windowHandle() && m_videoWindow->windowHandle())
            windowHandle()->setTransientParent(m_videoWindow->windowHandle());
    }
    // Every left release in the window reaches its window first, whichever control takes it.
    winId();
    if (windowHandle())
        windowHandle()->installEventFilter(this);
    // The order matters: place and size first, then the layout that positions the controls, then
    // the shape cut from those positions, and the show last, so the window appears with its shape
    // in place.
    syncGeometry();
    if (layout())
        layout()->activate();
    m_shape->apply();
    m_hiddenWithView = false;
    show();
}

// Through the top-level: a native child's own window learns its new place only when shown.
QPoint OverlayWidget::viewTopLeft() const
{
    const QWidget* top = m_videoWidget->window();
    return top->mapToGlobal(m_videoWidget->mapTo(top, QPoint(0, 0)));
}

void OverlayWidget::syncGeometry()
{
    if (!m_videoWidget)
        return;
    const QPoint topLeft = viewTopLeft();
    // Moving only on a difference lets the Move event caused by this very call come to rest.
    // Finding the place right resets the count, so event() has its full number of corrections
    // again the next time.
    if (topLeft != pos())
        move(topLeft);
    else
        m_placeCorrections = 0;
    if (m_videoWidget->size() != size())
        resize(m_videoWidget->size());
}

bool OverlayWidget::eventFilter(QObject* watched, QEvent* e)
{
    const QEvent::Type type = e->type();
    if (watched == m_videoWidget) {
        if (type == QEvent::MouseButtonRelease) {
            auto* me = static_cast<QMouseEvent*>(e);
            if (me->button() == Qt::LeftButton)
                handleSecretClick(me->screenPos().toPoint());
        }
        switch (type) {
        case QEvent::Show:
            syncGeometry();
            // Back with the view when it was hidden with it.
            if (m_hiddenWithView) {
                m_hiddenWithView = false;
                show();
            }
            break;
        case QEvent::Move:
        case QEvent::Resize:
            syncGeometry();
            break;
        case QEvent::Hide:
            // Noted only if the overlay was showing, so one that was hidden for another reason
            // does not come back with the view.
            if (isVisible())
                m_hiddenWithView = true;
            hide();
            break;
        default:
            break;
        }
    } else if (watched == m_videoWindow) {
        if (type == QEvent::Move || type == QEvent::Resize)
            syncGeometry();
    } else if (watched == windowHandle() && type == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() == Qt::LeftButton)
            handleSecretClick(me->screenPos().toPoint());
    }
    // Nothing is consumed: the watched objects still handle their own events.
    return false;
}

bool OverlayWidget::event(QEvent* e)
{
    const QEvent::Type type = e->type();
    // The number of tries is limited, so a window manager that insists on another place cannot
    // start an endless exchange of moves. The correction is made on a later pass, after this move
    // has been handled.
    if (type == QEvent::Move && m_videoWidget && isVisible() && pos() != viewTopLeft()
        && m_placeCorrections < kMaxPlaceCorrections) {
        // A window manager that reparents can report a stale place while it maps the window;
        // asking for the view's place again brings the true one back.
        ++m_placeCorrections;
        QTimer::singleShot(0, this, [this] { syncGeometry(); });
    }
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::TouchBegin)
        return QWidget::event(e);

    QPoint position;
    if (type == QEvent::TouchBegin) {
        const auto& points = static_cast<QTouchEvent*>(e)->touchPoints();
        if (!points.isEmpty())
            position = points.first().pos().toPoint();
    } else {
        position = static_cast<QMouseEvent*>(e)->localPos().toPoint();
    }
    // A press or touch on a control takes the normal path. One that meets no control is ignored,
    // so the overlay itself does not claim it. childAt needs overlay coordinates, which is why the
    // local position is used.
    QWidget* child = childAt(position);
    if (child && child != this) {
        return QWidget::event(e);
    }
    e->ignore();
    return false;
}

void OverlayWidget::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // These three are placed by hand, so each change of size has to place them again.
    m_countdownLabel->setGeometry(0, 0, width(), height());
    placeRecordStartIndicator();
    placeStopButton();
}

void OverlayWidget::setControlButtonsVisible(bool visible)
{
    m_settingsButton->setVisible(visible);
    m_fileButton->setVisible(visible);
    m_captureButton->setVisible(visible);
    m_recordButton->setVisible(visible);
    m_exitButton->setVisible(visible);
    // The AI button also needs its own flag; otherwise the end of a recording would bring up an
    // indicator that had been switched off.
    m_aiIconButton->setVisible(visible && m_aiIconVisible);
}

void OverlayWidget::showToast(const QString& text, int type)
{
    if (!m_controlBar || !m_toast)
        return;
    m_toast->showToast(text, type, kToastMs);
    // Comes after the text is set, because the placing reads the toast's width and height.
    placeToast();
}

// Above the bar, or above what shows there (a recording's start or time, a photo being
// taken): a toast still showing moves up when one of them appears.
void OverlayWidget::placeToast()
{
    if (!m_controlBar || !m_toast)
        return;
    // A smaller y is higher up. With the bar at 600, the spinner at 530 and the tip at 470, the
    // toast goes above 470.
    int top = m_controlBar->y();
    for (const QWidget* w : std::initializer_list<const QWidget*>{m_busySpinner, m_tipLabel, m_recordTimeWidget})
        if (w && w->isVisibleTo(this))
            top = std::min(top, w->y());
    placeAbove(m_toast, top, 12);
}

// Centred on the control bar, gap (scaled) pixels above the line y.
void OverlayWidget::placeAbove(QWidget* widget, int y, int gap)
{
    const QRect bar = m_controlBar->geometry();
    // QRect::right() is left + width - 1, so a bar at 0 with a width of 800 has its middle at 799
    // / 2 = 399, and a widget 300 wide starts at 249. With y 600, a height of 50 and a gap of 12
    // at scale 1, its top is at 538.
    widget->move((bar.left() + bar.right()) / 2 - widget->width() / 2, y - widget->height() - uiScaled(gap));
}

// ---- Recording -------------------------------------------------------------------------

void OverlayWidget::setRecordParam(const QString& path, int maxMinutes)
{
    // Must be set before the start delay runs out, since sigStartRecord carries the path as it is
    // then. The result toasts name the same path.
    m_recordPath = path;
    m_recordMinutes = maxMinutes;
    m_tipLabel->setText(QString("开始录像，本次录像的最高时长为%1分钟").arg(maxMinutes));
    // The start indicator already shows: sized again to the new text.
    if (m_recordState == Starting)
        placeRecordStartIndicator();
}

void OverlayWidget::setRecordSound(bool on)
{
    // Showing or hiding the icon changes the width of the box, so it is measured and centred
    // again.
    m_recordIcon->setVisible(on);
    m_recordTimeWidget->adjustSize();
    placeRecordTime();
}

int OverlayWidget::recordLimitSeconds() const
{
    switch (m_recordMinutes) {
    case 5: return 300;
    case 10: return 600;
    case 15: return 900;
    case 30: return 1800;
    // A limit of 1 minute has no case of its own and is served here as 60 seconds.
    default: return 60;
    }
}

void OverlayWidget::onRecordClicked()
{
    if (m_recordState != Idle)
        return;
    // Starting before the request goes out, so that an owner answering at once finds it.
    setRecordState(Starting);
    emit sigGetRecordParam();
    // Each start has its number, and a start that fails raises the count too. If start 1 fails the
    // count becomes 2 and the next click makes it 3; the timer of start 1 still holds 1 and does
    // nothing, although the state is Starting again.
    const quint64 attempt = ++m_startAttempt;
    QTimer::singleShot(kRecordStartDelayMs, this, [this, attempt] {
        if (attempt == m_startAttempt && m_recordState == Starting)
            setRecordState(Recording);
    });
}

void OverlayWidget::onStopClicked()
{
    if (m_recordState == Recording)
        setRecordState(Stopping);
}

void OverlayWidget::setRecordState(int state)
{
    if (state == m_recordState)
        return;
    const RecordState previous = m_recordState;
    // Stored before the actions below, so whatever they call or emit already sees the new state.
    m_recordState = RecordState(state);
    switch (state) {
    case Starting:
        showRecordStarting();
        break;
    case Idle:
        if (m_recordTimer)
            m_recordTimer->stop();
        // Only a start still under way owns the spinner and the tip; in other states they may
        // belong to a photo.
        if (previous == Starting) {
            m_busySpinner->hide();
            m_tipLabel->hide();
        }
        showIdleControls();
        break;
    case Recording:
        // Controls, start time and timer are in place before sigStartRecord goes out, so an owner
        // that reports a failure at once finds a complete recording state to undo.
        showRecordingControls();
        m_recordStartedAt = m_clock();
        startRecordTimer();
        emit sigStartRecord(m_recordPath);
        break;
    case Stopping:
        // Stopping lasts only for this call: finishRecording sets the state to Idle itself.
        finishRecording(false);
        break;
    default:
        break;
    }
}

void OverlayWidget::showRecordStarting()
{
    m_recordButton->setEnabled(false);
    m_busySpinner->show();
    m_tipLabel->show();
    placeRecordStartIndicator();
    placeToast();
}

void OverlayWidget::showIdleControls()
{
    m_recordButton->setEnabled(true);
    setControlButtonsVisible(true);
    m_recordStopButton->hide();
    m_recordTimeWidget->hide();
    m_recordSeconds = 0;
    m_recordTimeLabel->setText("00:00:00");
    // Undoes the click-through that showRecordingControls set on the bar; without this the buttons
    // would show but not react.
    m_controlBar->setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

void OverlayWidget::showRecordingControls()
{
    m_recordSeconds = 0;
    m_recordTimeLabel->setText("00:00:00");
    m_busySpinner->hide();
    m_tipLabel->hide();
    setControlButtonsVisible(false);
    m_recordStopButton->show();
    m_recordStopButton->raise();
    placeStopButton();
    // Sized with its style applied, so the first second shows the whole clock.
    m_recordTimeWidget->ensurePolished();
    m_recordTimeLabel->ensurePolished();
    m_recordTimeWidget->adjustSize();
    placeRecordTime();
    m_recordTimeWidget->show();
    placeToast();
    // The bar lets clicks through while its buttons are hidden.
    m_controlBar->setAttribute(Qt::WA_TransparentForMouseEvents, true);
}

void OverlayWidget::finishRecording(bool reachedLimit)
{
    if (m_recordState == Idle)
        return;
    // Set directly, since setRecordState would run the idle steps without a stop request. A tick
    // or stop click that arrives before the queued request then finds no recording and does
    // nothing.
    m_recordState = Idle;
    if (m_recordTimer)
        m_recordTimer->stop();
    showIdleControls();
    // The buttons are in the window's shape at once, not in a later pass: the stop holds the
    // event loop, and X hands a press outside the shape to the window below.
    m_shape->apply();
    // The result toast waits for the outcome of the stop (onRecordStopped).
    m_pendingStop = reachedLimit ? PendingStop::AtLimit : PendingStop::ByUser;
    // The request goes out on a later pass, when the idle controls and m_pendingStop are already
    // set. Its outcome is expected through onRecordStopped.
    QMetaObject::invokeMethod(this, [this] { emit sigStopRecord(); }, Qt::QueuedConnection);
}

// A recording that failed to start or ended by itself: nothing is left to stop.
void OverlayWidget::endWithoutStopRequest(bool ok)
{
    // Makes the start timer of this attempt void, in case it has not fired yet.
    ++m_startAttempt;
    setRecordState(Idle);
    showToast(QString(ok ? "录像成功：%1" : "录像失败：%1").arg(m_recordPath), kToastInfo);
}

void OverlayWidget::onRecordStarted(bool ok)
{
    // Success needs no action here: the start delay alone moves the overlay to the recording
    // state.
    if (ok)
        return;
    if (m_recordState == Starting || m_recordState == Recording)
        endWithoutStopRequest(false);
}

void OverlayWidget::onRecordStopped(bool ok)
{
    // With a stop pending this is its outcome, and the controls are idle already, so only the
    // toast is left. The mark is cleared first, so one stop gives one toast. Without a pending
    // stop the recording ended by itself; in the idle state such a report is ignored.
    if (m_pendingStop != PendingStop::None) {
        const PendingStop why = m_pendingStop;
        m_pendingStop = PendingStop::None;
        if (!ok)
            showToast(QString("录像失败：%1").arg(m_recordPath), kToastInfo);
        else if (why == PendingStop::AtLimit)
            showToast("录像已达到最长时长，自动停止", kToastInfo);
        else
            showToast(QString("录像成功：%1").arg(m_recordPath), kToastInfo);
        return;
    }
    if (m_recordState == Starting || m_recordState == Recording)
        endWithoutStopRequest(ok);
}

void OverlayWidget::startRecordTimer()
{
    if (!m_recordTimer) {
        m_recordTimer = new QTimer(this);
        // Single shot, because each tick works out the wait for the next one; a fixed interval
        // would slowly drift away from the whole seconds.
        m_recordTimer->setSingleShot(true);
        m_recordTimer->setTimerType(Qt::PreciseTimer);
        connect(m_recordTimer, &QTimer::timeout, this, &OverlayWidget::onRecordTimerTick);
    }
    scheduleRecordTick(0);
}

// The next tick comes just after the next whole second since the start, as the clock reads it:
// a tick that came early shows the second it is in and waits for the one just ahead.
void OverlayWidget::scheduleRecordTick(qint64 elapsedMs)
{
    // At the start the wait is 1000 + 5 = 1005 ms. A tick at 1005 ms waits 1000 - 5 + 5 = 1000 ms,
    // to 2005. One that came early, at 1998 ms, waits 2 + 5 = 7 ms.
    m_recordTimer->start(int(1000 - elapsedMs % 1000) + kRecordTickMarginMs);
}

void OverlayWidget::onRecordTimerTick()
{
    if (m_recordState != Recording)
        return;
    // The time is read from the clock, not counted in ticks, so a busy event loop only skips
    // numbers: a tick at 5300 ms shows 5 even if the one for 4 never ran. A clock that reads
    // before the start counts as 0.
    const qint64 ms = qMax<qint64>(0, m_clock() - m_recordStartedAt);
    m_recordSeconds = int(ms / 1000);
    updateRecordTimeText();
    // The text is updated before this test, so a 60 second limit reaches 00:01:00 before the stop
    // sets the clock back to zero.
    if (ms >= qint64(recordLimitSeconds()) * 1000)
        finishRecording(true);
    else
        scheduleRecordTick(ms);
}

void OverlayWidget::updateRecordTimeText()
{
    const int s = m_recordSeconds;
    // For example, 754 seconds give 0 hours, 754 / 60 = 12 minutes and 754 % 60 = 34 seconds,
    // shown as 00:12:34.
    m_recordTimeLabel->setText(twoDigits(s / 3600) + ":" + twoDigits((s % 3600) / 60) + ":" + twoDigits(s % 60));
    m_recordTimeWidget->adjustSize();
    placeRecordTime();
}

void OverlayWidget::placeRecordTime()
{
    if (!m_recordTimeWidget || !m_controlBar)
        return;
    placeAbove(m_recordTimeWidget, m_controlBar->y(), 12);
}

void OverlayWidget::placeStopButton()
{
    if (!m_recordStopButton || !m_controlBar)
        return;
    const QRect bar = m_controlBar->geometry();
    const int centre = (bar.left() + bar.right()) / 2;
    // Centred on the bar in both directions, in the area the capture and record buttons leave free
    // while they are hidden.
    m_recordStopButton->move(centre - m_recordStopButton->width() / 2,
        (bar.top() + bar.bottom()) / 2 - m_recordStopButton->height() / 2);
}

void OverlayWidget::placeRecordStartIndicator()
{
    if (!m_busySpinner || !m_tipLabel || !m_controlBar)
        return;
    // The spinner goes first because the tip is placed above it. The tip is polished before it is
    // measured, since its style sheet sets the font and padding that decide its size.
    placeAbove(m_busySpinner, m_controlBar->y(), 12);
    m_tipLabel->ensurePolished();
    m_tipLabel->adjustSize();
    placeAbove(m_tipLabel, m_busySpinner->y(), 12);
}

// ---- Photos ----------------------------------------------------------------------------

void OverlayWidget::setShowDelayCapture(bool on)
{
    // Read at the next capture click; a countdown already running goes on.
    m_delayCapture = on;
}

void OverlayWidget::setShowScanCapture(bool on)
{
    m_scanCaptureEnabled = on;
}

void OverlayWidget::setShowDataWater(bool show)
{
    if (!m_dateTimeLabel)
        return;
    // Read when a finished photo comes in, not at the click, so a switch made between the two
    // applies to that photo.
    m_stampPhotos = show;
    m_dateTimeLabel->setText(PhotoDateStamp::text(QDateTime::currentDateTime()));
    m_clockTimer->start(kTickMs);
    m_dateTimeLabel->setVisible(show);
    m_topRightPanel->updateGeometry();
    m_shape->invalidate();
}

void OverlayWidget::setCameraPresent(bool present)
{
    m_cameraPresent = present;
}

void OverlayWidget::onCaptureClicked()
{
    // Without a camera the request goes out at once, with neither countdown nor indicator.
    if (!m_cameraPresent)
        emit sigCapture();
    else if (m_delayCapture)
        startCountdown(kCountdownSeconds);
    else
        requestCapture();
}

void OverlayWidget::requestCapture()
{
    // Borrows the tip and spinner that also announce a recording; the spinner is made larger for a
    // photo.
    m_tipLabel->setText("拍照中...");
    m_tipLabel->show();
    m_busySpinner->setFixedSize(uiScaled(120), uiScaled(120));
    m_busySpinner->show();
    QTimer::singleShot(0, this, [this] { placeCaptureIndicator(); });
    emit sigCapture();
}

void OverlayWidget::startCountdown(int seconds)
{
    m_countdown = seconds;
    QFont font;
    font.setWeight(75);
    // A quarter of the overlay's height, so 720 pixels give digits of 180. The lower bound of 1 is
    // there because Qt does not accept a pixel size of 0.
    font.setPixelSize(std::max(1, height() / 4));
    m_countdownLabel->setFont(font);
    m_countdownLabel->setText(QString::number(seconds));
    m_countdownLabel->show();
    m_countdownLabel->raise();
    m_countdownTimer->start();
    m_shape->invalidate();
}

void OverlayWidget::onCountdownTick()
{
    // A tick that still arrives after the countdown was cancelled must not take a photo.
    if (!m_countdownTimer->isActive())
        return;
    // Starting at 10, nine ticks show 9 down to 1 and the tenth takes the photo, ten seconds after
    // the click.
    m_countdown -= 1;
    if (m_countdown >= 1) {
        m_countdownLabel->setText(QString::number(m_countdown));
        m_shape->invalidate();
        return;
    }
    m_countdownTimer->stop();
    m_countdownLabel->hide();
    requestCapture();
}

bool OverlayWidget::countdownRunning() const
{
    return m_countdownTimer->isActive();
}

bool OverlayWidget::cancelPhotoCountdown()
{
    // Read before the timer is stopped, because it is the answer: true means that a photo still
    // counting down has been called off.
    const bool counting = m_countdownTimer->isActive();
    m_countdownTimer->stop();
    m_countdownLabel->hide();
    // A recording's start indicator stays; otherwise the indicator is the photo's.
    if (m_recordState != Starting) {
        m_tipLabel->hide();
        m_busySpinner->hide();
    }
    return counting;
}

void OverlayWidget::placeCaptureIndicator()
{
    if (!m_controlBar || !m_busySpinner || !m_tipLabel)
        return;
    m_busySpinner->adjustSize();
    m_tipLabel->ensurePolished();
    m_tipLabel->adjustSize();
    // The reverse of a recording's start: here the tip is next to the bar and the spinner above
    // it. The toast comes last because it goes above both.
    placeAbove(m_tipLabel, m_controlBar->y(), 30);
    placeAbove(m_busySpinner, m_tipLabel->y(), 60);
    placeToast();
}

void OverlayWidget::onCaptureFinished(bool ok, const QString& path)
{
    if (ok)
        addPhotoWatermark(path);
    else
        finishCapture(false, path);
}

// Stamps off the GUI thread (the wait for the file takes a second or more); the toast and the
// share follow the stamp. Photos taken while the date display is off keep the camera's picture
// but queue behind the stamps, so toasts keep the order of the photos.
void OverlayWidget::addPhotoWatermark(const QString& path)
{
    // The style sheet's font reaches the label only when it is polished. The stamp uses that font,
    // even if the label has never been shown.
    m_dateTimeLabel->ensurePolished();
    const bool stamp = m_stampPhotos;
    // The second the photo was requested in, as its name says.
    QDateTime when = capturenaming::timeOf(path);
    if (!when.isValid())
        when = QDateTime::currentDateTime();
    const QString text = PhotoDateStamp::text(when);
    const QFont font = m_dateTimeLabel->font();
    // The task works on copies of path, text and font, because widgets may be used only on the GUI
    // thread. It hands its result back through the locked list and a queued call.
    m_stampPool->start([this, path, text, font, stamp] {
        // If the wait reports false the stamp is left out, but the path is still handed on, so the
        // photo gets its toast and the indicator goes away.
        if (stamp && PhotoDateStamp::waitUntilWritten(path))
            PhotoDateStamp::apply(path, text, font);
        {
            std::lock_guard<std::mutex> lock(m_stampedMutex);
            m_stamped.append(path);
        }
        // Looked up by name at run time, so finishStampedPhotos must remain invokable under
        // exactly this name.
        QMetaObject::invokeMethod(this, "finishStampedPhotos", Qt::QueuedConnection);
    });
}

void OverlayWidget::finishStampedPhotos()
{
    QStringList done;
    {
        // Swapping the list out keeps the lock short; toasts and sharing run without it. If two
        // photos were stamped before this runs, the first call handles both and the second finds
        // an empty list.
        std::lock_guard<std::mutex> lock(m_stampedMutex);
        done.swap(m_stamped);
    }
    for (const QString& path : done)
        finishCapture(true, path);
}

void OverlayWidget::finishCapture(bool ok, const QString& path)
{
    showToast(QString(ok ? "拍照成功：%1" : "拍照失败：%1").arg(path), kToastInfo);
    m_tipLabel->hide();
    m_busySpinner->hide();
    qCDebug(lcView, "OverlayWidget::sigCaptureFinished m_scanCaptureEnabled:%d", m_scanCaptureEnabled ? 1 : 0);
    if (m_scanCaptureEnabled)
        m_shareManager->share(path);
}

// ---- Statistics and the AI indicator ---------------------------------------------------

void OverlayWidget::onVideoInfo(int stream, const QString& text)
{
    if (!m_showInfo || m_infoHeld)
        return;
    // Streams beyond the current count are ignored: with a count of 2 only indexes 0 and 1 pass.
    if (stream < 0 || stream >= m_videoInfos.size() || stream >= m_streamCount)
        return;
    // Every stream's latest text is kept; the panel is redrawn at most every 100 ms. Streams
    // that deliver at the same instants would otherwise lose every update to the first.
    m_videoInfos[stream] = text;
    const qint64 now = m_clock();
    // A negative time means that nothing has been shown yet. After a redraw at 1000 ms, a report
    // at 1099 is only stored, and one at 1100 redraws the table with the stored texts of all
    // streams.
    if (m_infoAcceptedAt >= 0 && now - m_infoAcceptedAt <= kInfoThrottleMs)
        return;
    m_infoPanel->show();
    setVideoInfo(m_videoInfos);
    m_controlBar->raise();
    m_infoAcceptedAt = now;
}

void OverlayWidget::setVideoInfo(QVector<QString> infos)
{
    const QString style = QString(kValueStyle).arg(uiScaled(14));
    for (int r = 0; r < m_valueLabels.size(); ++r) {
        const bool visible = r < m_streamCount;
        // Hiding the labels is not enough: the row's minimum height has to go as well, or a gap
        // would stay in the panel.
        m_infoGrid->setRowMinimumHeight(r + 2, visible ? uiScaled(28) : 0);
        for (QLabel* label : m_valueLabels[r]) {
            label->setVisible(visible);
            if (visible) {
                label->setStyleSheet(style);
                label->setWordWrap(false);
                label->setTextInteractionFlags(Qt::TextSelectableByMouse);
            }
        }
        if (!visible)
            continue;
        if (r < infos.size() && !infos[r].isEmpty()) {
            // A report is one string with its cells separated by dots, in the order of the
            // headings. Parts beyond the seventh are dropped, so nine parts fill seven cells.
            const QStringList parts = infos[r].split('.');
            const int n = std::min(kColumns, int(parts.size()));
            for (int i = 0; i < n; ++i) {
                m_valueLabels[r][i]->setText(parts[i]);
                m_valueLabels[r][i]->adjustSize();
            }
        } else {
            for (QLabel* label : m_valueLabels[r])
                label->setText("-");
        }
    }
    m_infoPanel->adjustSize();
}

void OverlayWidget::setStreamCount(int count)
{
    qCDebug(lcView) << "OverlayWidget::setStreamCount =" << count;
    // Held between 1 and the number of stored texts: 0 becomes 1, and 5 becomes 3.
    m_streamCount = std::max(1, std::min(count, int(m_videoInfos.size())));
    // Emptied so that a stream that is switched on again starts with dashes and not with its old
    // figures.
    for (int i = m_streamCount; i < m_videoInfos.size(); ++i)
        m_videoInfos[i].clear();
    setVideoInfo(m_videoInfos);
}

void OverlayWidget::clearVideoInfo()
{
    for (QString& info : m_videoInfos)
        info.clear();
    setStreamCount(1);
}

void OverlayWidget::holdVideoInfo(bool hold)
{
    // While held, onVideoInfo drops new reports and the table shows dashes. Releasing redraws
    // nothing; the next accepted report fills the table.
    m_infoHeld = hold;
    if (!hold)
        return;
    for (QString& info : m_videoInfos)
        info.clear();
    setVideoInfo(m_videoInfos);
}

void OverlayWidget::showInfoPanel()
{
    if (!m_infoPanel)
        return;
    m_infoPanel->show();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        m_infoPanel->setMaximumWidth(int(0.8 * screen->availableGeometry().width()));
    m_infoPanel->adjustSize();
}

void OverlayWidget::setShowOverlayInfo(bool show)
{
    // The flag also gates onVideoInfo, which would otherwise show the panel again with the next
    // report.
    m_showInfo = show;
    if (m_infoPanel)
        m_infoPanel->setVisible(show);
}

void OverlayWidget::setimageControlIcon(int code)
{
    qCDebug(lcView) << "OverlayWidget::setimageControlIcon:" << code;
    if (!m_aiIconButton)
        return;
    if (code == 0) {
        // Remembered as well as hidden, so that setControlButtonsVisible does not bring the button
        // back after a recording.
        m_aiIconVisible = false;
        m_aiIconButton->hide();
        return;
    }
    const QString picture = featureIcon(code);
    if (!picture.isEmpty() || code == 301 || code == 302) {
        // 301 and 302 have no picture: the button keeps the one it shows.
        m_aiIconVisible = true;
        m_aiIconButton->setSvgIcons(picture, picture, picture, picture, QString());
        m_aiIconButton->show();
        m_aiIconButton->raise();
        qCDebug(lcView) << "visible =" << m_aiIconButton->isVisible();
        return;
    }
    m_aiIconButton->hide();
}

// ---- Hidden mode -----------------------------------------------------------------------

QRect OverlayWidget::videoTopRightHotArea() const
{
    if (!m_videoWidget)
        return QRect();
    const QPoint g = viewTopLeft();
    const int w = m_videoWidget->width();
    // A fixed square of 50 pixels in global coordinates. A view at x 100 with a width of 800 gives
    // columns 850 to 899.
    return QRect(g.x() + w - kHotAreaSize, g.y(), kHotAreaSize, kHotAreaSize);
}

void OverlayWidget::handleSecretClick(const QPoint& globalPos)
{
    if (!m_videoWidget)
        return;
    if (!videoTopRightHotArea().contains(globalPos)) {
        return;
    }
    // Releases outside the corner neither count nor reset, and there is no time limit. The sixth
    // one inside finds a count of 5, sets it back to 0 and opens the dialog.
    if (m_secretClickCount + 1 >= kSecretClicks) {
        m_secretClickCount = 0;
        // Queued, so the dialog is not opened from inside the event filter that is still handling
        // the release.
        QMetaObject::invokeMethod(this, [this] { showStreamInputDialog(); }, Qt::QueuedConnection);
    } else {
        ++m_secretClickCount;
    }
}

// The card is modal for the whole program but does not block the event loop: its result
// arrives through finished().
void OverlayWidget::showStreamInputDialog()
{
    qCDebug(lcView) << "OverlayWidget::showStreamInputDialog start";
    if (m_passwordDialog)
        return;
    auto* dialog = new StreamPasswordDialog(this, m_config.keyboardCommand());
    m_passwordDialog = dialog;
    dialog->setWindowModality(Qt::ApplicationModal);
    connect(dialog, &QDialog::finished, this, [this, dialog](int result) { onPasswordDialogFinished(dialog, result); });
    dialog->show();
}

void OverlayWidget::onPasswordDialogFinished(StreamPasswordDialog* dialog, int result)
{
    // This runs within the dialog's own signal, so it must not be deleted on the spot. The
    // deferred deletion also keeps it alive while its password is read below.
    dialog->deleteLater();
    if (result != QDialog::Accepted)
        return;
    const QString text = dialog->password();
    if (m_config.matchesAccessCode(AppConfig::AccessCode::MultiStream, text)) {
        emit setSupportStream(true);
    } else if (m_config.matchesAccessCode(AppConfig::AccessCode::AdvancedXu, text)) {
        emit setSupportAdvanceXU(true);
    } else {
        auto* notice = new NoticeDialog("提示", "密码错误，当前不支持多流", this);
        // Nobody waits for the notice, so it deletes itself when it is closed.
        notice->setAttribute(Qt::WA_DeleteOnClose);
        notice->setWindowModality(Qt::ApplicationModal);
        // Over the middle of the picture.
        notice->move(mapToGlobal(rect().center()) - notice->rect().center());
        notice->show();
    }
}
