/*
 * Builds the camera settings window: a column with three tabbed pages, plus two floating cards for
 * streams 1 and 2 to its right. Lists and device texts come in through setters, which fill the
 * selectors with their signals blocked. User choices go out as signals, and applySettings gathers
 * the enabled streams into one list. Stream button toggles pass through onStreamButtonToggled and
 * then onStreamToggled, which keeps the cards and the stream count in step. An application-wide
 * event filter reshapes the window around its visible children and closes the panel on a press
 * outside them.
 */
#include "CameraSettingsPanel.h"

#include "CameraController.h"
#include "CameraSettingDevicePage.h"
#include "CameraSettingImagePage.h"
#include "SidePopupSelector.h"
#include "SvgSpinnerWidget.h"
#include "SwitchButton.h"
#include "UiScale.h"
#include "UniversalButton.h"
#include "WindowShape.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QRegularExpressionValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QRegion>
#include <QStackedWidget>
#include <QTouchEvent>
#include <QVBoxLayout>
#include <QtDebug>

#include <algorithm>
#include "OskoraLog.h"

namespace {

// Unscaled pixel sizes; the code passes them through uiScaled before use. The panel's width is one
// column, two cards and two gaps: 570 + 2 * 465 + 2 * 15 = 1530.
const int kColumnWidth = 570;
const int kCardWidth = 465;
const int kCardHeight = 395;
const int kCardGap = 15;
// The cards' top edge: their titles stand level with stream 0's title in the column.
const int kCardTop = 280;
// Whole numbers only: a bit rate of up to nine digits (it always fits an int) and a GOP of
// 0 to 65535. An empty field is allowed and sends 0.
const char kBitrateDigits[] = "[0-9]{1,9}";
// The alternatives split the range by leading digits: 0 to 9999, then five digits up to 59999,
// 64999, 65499, 65529 and 65535. So 65535 matches the last one, while 65536 matches none and
// cannot be typed.
const char kGopDigits[] = "[0-9]{1,4}|[0-5][0-9]{4}|6[0-4][0-9]{3}|65[0-4][0-9]{2}|655[0-2][0-9]|6553[0-5]";

const char kLabelStyle[] = "color:#FFFFFF;font-size:18px;";
const char kFieldStyle[] = "QLineEdit{background-color: #34383C;border: 1px solid #C3C4C5;border-radius: 8px;"
                           "color: white;padding-left: 6px;font-size: 16px;}";
// Appended to kFieldStyle by showRateRow when a rate row is shown; a field that has not been
// through there has no focus border of its own.
const char kFieldFocusStyle[] = "QLineEdit:focus{border:1px solid #409EFF;}";
const char kStreamChecked[] = ":/icons/streamSelect_check.png";
const char kStreamUnchecked[] = ":/icons/streamSelect_normal.png";

QFrame* createLine(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setStyleSheet("background-color:#474E50;");
    return line;
}

QRect globalRect(const QWidget* widget)
{
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

// The corner mark of a stream button, inside its bottom-right corner.
void placeStreamMark(QLabel* mark, const QWidget* button)
{
    // With an unscaled button of 150 x 65 and a mark of 16 x 16, the mark lands at x = 150 - 16 -
    // 6 = 128 and y = 65 - 16 - 6 = 43.
    const int inset = uiScaled(6);
    mark->move(button->width() - mark->width() - inset, button->height() - mark->height() - inset);
}

// A gap of px (scaled) that gives way, down to nothing, where the page is too low for it.
QSpacerItem* elasticGap(int px)
{
    return new QSpacerItem(0, uiScaled(px), QSizePolicy::Minimum, QSizePolicy::Maximum);
}

} // namespace

// The build order matters. The per-stream vectors get their size first, because the build methods
// write into them by stream index. The buttons are built before connectPages, so their initial
// checks do not reach onStreamToggled. Without a parent the height starts at 0, and resizeEvent
// later fits the column to the real one.
CameraSettingsPanel::CameraSettingsPanel(CameraController* controller, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_controller(controller)
{
    // Qt can carry a signal's arguments over a queued connection only when their types are
    // registered, so this comes before any connection is made.
    StreamSettings::registerMetaTypes();
    m_titleLabels.fill(nullptr, kStreams);
    m_formatSelectors.fill(nullptr, kStreams);
    m_resolutionSelectors.fill(nullptr, kStreams);
    m_fpsSelectors.fill(nullptr, kStreams);
    m_bitrateFields.fill(nullptr, kStreams);
    m_gopFields.fill(nullptr, kStreams);
    m_bitrateRows.fill(nullptr, kStreams);
    m_gopRows.fill(nullptr, kStreams);
    m_streamMarks.fill(nullptr, kStreams);
    // This gives the vector its size; buildStreamButtons then resets the flags and sets them again
    // button by button.
    m_streamEnabled.fill(true, kStreams);

    const int panelHeight = parent ? parent->height() : 0;
    resize(uiScaled(kColumnWidth) + 2 * uiScaled(kCardWidth) + 2 * uiScaled(kCardGap), panelHeight);
    // Opaque: the window's shape alone leaves out what the panel does not show (see
    // WindowShape::fillCard).
    setAutoFillBackground(false);

    m_backdrop = new QWidget(this);
    m_backdrop->setGeometry(0, 0, uiScaled(kColumnWidth), panelHeight);
    m_backdrop->setAttribute(Qt::WA_TranslucentBackground);
    m_backdrop->setAutoFillBackground(true);
    QPalette palette = m_backdrop->palette();
    palette.setBrush(QPalette::All, QPalette::Window, QColor("#34383C"));
    m_backdrop->setPalette(palette);

    m_column = new QWidget(m_backdrop);
    m_column->setObjectName("column");
    m_column->setFixedSize(uiScaled(kColumnWidth), panelHeight);
    m_column->move(0, 0);
    m_column->setAutoFillBackground(false);
    m_column->setStyleSheet("QWidget { background-color: #34383C; }");
    m_columnLayout = new QVBoxLayout(m_column);
    m_columnLayout->setContentsMargins(0, 0, 0, 0);
    m_columnLayout->setSpacing(0);

    // The loader and the tab area share the column's layout, and showUI and showLoading swap them.
    // The tab area starts hidden, so the spinner has the whole column at first.
    m_loader = new QWidget(m_column);
    auto* loaderLayout = new QVBoxLayout(m_loader);
    loaderLayout->setContentsMargins(0, 0, 0, 0);
    loaderLayout->addStretch();
    m_spinner = new SvgSpinnerWidget(":/icons/loader.svg", m_loader, true);
    loaderLayout->addWidget(m_spinner, 0, Qt::AlignCenter);
    loaderLayout->addStretch();
    m_columnLayout->addWidget(m_loader);

    buildTabArea();
    m_columnLayout->addWidget(m_tabArea);
    m_tabArea->hide();

    // Stream 0 has its rows in the column; only streams 1 and 2 get a card.
    m_streamCard1 = buildStreamCard(1);
    m_streamCard2 = buildStreamCard(2);

    connectPages();
    // Installed on the application, since a press outside the panel goes to other windows and
    // would not reach a filter on the panel itself. It comes last, so application-wide events
    // arrive only once the column and both cards exist.
    qApp->installEventFilter(this);
}

// Page order and button ids must match: 0 is the camera page, 1 the image page and 2 the device
// page. onTabClicked passes the button's id straight to the stack as the page index.
void CameraSettingsPanel::buildTabArea()
{
    m_tabArea = new QWidget(m_column);
    m_tabArea->setObjectName("contentWidget");
    m_tabArea->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(m_tabArea);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_stack = new QStackedWidget(m_tabArea);
    m_stack->setAutoFillBackground(false);
    m_stack->setStyleSheet("background: transparent;");
    m_stack->addWidget(buildCameraPage(m_stack));
    m_imagePage = new CameraSettingImagePage(m_controller, m_stack);
    m_stack->addWidget(m_imagePage);
    m_devicePage = new CameraSettingDevicePage(m_controller, m_stack);
    m_stack->addWidget(m_devicePage);
    layout->addWidget(m_stack, 1);

    auto* tabBar = new QWidget(m_tabArea);
    // As tall as its buttons, whatever the scale.
    tabBar->setFixedHeight(uiScaled(60));
    auto* tabLayout = new QHBoxLayout(tabBar);
    tabLayout->setContentsMargins(0, 0, 0, 0);
    tabLayout->setSpacing(0);
    m_tabGroup = new QButtonGroup(this);
    m_tabGroup->setExclusive(true);
    const char* pictures[] = {":/icons/settingCamera_normal.svg", ":/icons/settingImage_normal.svg",
        ":/icons/settingDevice_normal.svg"};
    // The scaled width need not divide by three: 571 gives tabs of 190, 190 and 191, so the bar is
    // filled to its right edge.
    const int columnWidth = uiScaled(kColumnWidth);
    for (int id = 0; id < 3; ++id) {
        const QString svg = pictures[id];
        // A third of the column each; the last one takes what the division leaves.
        const int width = id < 2 ? columnWidth / 3 : columnWidth - 2 * (columnWidth / 3);
        UniversalButton* tab = UniversalButton::createToggleButton(svg, svg, svg, svg,
            QSize(width, uiScaled(60)), tabBar);
        tab->setIconSize(QSize(uiScaled(40), uiScaled(40)));
        m_tabGroup->addButton(tab, id);
        tabLayout->addWidget(tab);
    }
    m_tabGroup->button(0)->setChecked(true);
    // idClicked is sent for clicks, not for setChecked. Code that checks a tab itself, as showUI
    // and setSupportStream do, therefore has to set the stack's page as well.
    connect(m_tabGroup, &QButtonGroup::idClicked, this, &CameraSettingsPanel::onTabClicked);
    layout->addWidget(tabBar);
}

// Builds the page from top to bottom: title, camera choice, stream buttons, the rows of stream 0
// and the apply button. It fills members that later methods rely on, such as m_cameraSelector and,
// through the helpers, the slots for stream 0.
QWidget* CameraSettingsPanel::buildCameraPage(QWidget* parent)
{
    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    // The gaps around the content give way on a low screen before any row would be squeezed.
    layout->setContentsMargins(uiScaled(20), 0, uiScaled(20), 0);
    layout->setSpacing(uiScaled(12));
    layout->addSpacerItem(elasticGap(30));

    auto* title = new QLabel("相机设置", page);
    title->setMinimumHeight(uiScaled(60));
    QFont titleFont = title->font();
    titleFont.setPixelSize(uiScaled(40));
    titleFont.setWeight(QFont::Bold);
    title->setFont(titleFont);
    title->setStyleSheet("color: #C3C7C8; background-color: transparent;");
    layout->addWidget(title);
    layout->addWidget(createLine(page));

    auto* cameraRow = new QHBoxLayout;
    cameraRow->setContentsMargins(0, 0, 0, 0);
    cameraRow->setSpacing(uiScaled(12));
    m_cameraLabel = new QLabel("设备选择", page);
    m_cameraLabel->setMinimumWidth(uiScaled(150));
    m_cameraLabel->setStyleSheet(uiScaledStyle("color:#FFFFFF; font-size:18px; background:transparent;"));
    m_cameraSelector = new SidePopupSelector(page);
    m_cameraSelector->setObjectName("cameraSelector");
    m_cameraSelector->setButtonSize(QSize(uiScaled(350), uiScaled(50)));
    m_cameraSelector->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Forwards the user's choice of camera. Methods that refill this selector block its signals,
    // otherwise clearing and filling the list could look like a choice and switch the device.
    connect(m_cameraSelector, &SidePopupSelector::currentIndexChanged, this, [this](int index) {
        qCDebug(lcSettings, "***************************index=%d", index);
        emit deviceSelected(index);
    });
    cameraRow->addWidget(m_cameraLabel);
    cameraRow->addWidget(m_cameraSelector);
    layout->addLayout(cameraRow);
    layout->addWidget(createLine(page));

    // Creates m_streamButtonRow and m_streamButtonSpacer, so it has to run before the two lines
    // that add them to the layout.
    buildStreamButtons(page);
    layout->addWidget(m_streamButtonRow);
    layout->addWidget(m_streamButtonSpacer);

    auto* holder = new QWidget(page);
    holder->setMinimumWidth(uiScaled(540));
    holder->setMaximumWidth(uiScaled(540));
    holder->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    holder->setLayout(buildStreamSection(0, false, holder));
    layout->addWidget(holder, 0, Qt::AlignLeft);

    // Shown only: nothing listens to this switch.
    auto* ratioRow = new QHBoxLayout;
    ratioRow->setContentsMargins(0, 0, uiScaled(10), 0);
    auto* ratioLabel = new QLabel("保持比例", page);
    ratioLabel->setStyleSheet(uiScaledStyle("color:#FFFFFF; font-size:18px; background-color: transparent;"));
    auto* ratioSwitch = new SwitchButton(page);
    ratioSwitch->setChecked(true);
    ratioRow->addWidget(ratioLabel);
    ratioRow->addWidget(ratioSwitch);
    layout->addLayout(ratioRow);
    layout->addSpacerItem(elasticGap(20));

    layout->addStretch();
    layout->addWidget(createLine(page));

    layout->addSpacerItem(elasticGap(20));
    auto* applyRow = new QHBoxLayout;
    applyRow->setContentsMargins(0, 0, 0, 0);
    auto* apply = new QPushButton("应用", page);
    apply->setObjectName("applyButton");
    apply->setFixedSize(uiScaled(476), uiScaled(60));
    // The corner radius is half the button's height, read after the fixed size is set: a height of
    // 60 gives 30, which turns both ends into half circles.
    apply->setStyleSheet(QString("QPushButton{background-color: #525558;color: white;border: none;"
                                 "border-radius: %1px;font-size:%2px;}"
                                 "QPushButton:hover { background-color: #2A4563; }"
                                 "QPushButton:pressed { background-color: #2A4563; }")
                             .arg(apply->height() / 2)
                             .arg(uiScaled(18)));
    // Queued, so applySettings runs from the event loop once the button has finished handling its
    // click, and not inside the click itself.
    connect(apply, &QPushButton::clicked, this, &CameraSettingsPanel::applySettings, Qt::QueuedConnection);
    applyRow->addWidget(apply);
    layout->addLayout(applyRow);
    layout->addStretch();
    layout->addSpacerItem(elasticGap(20));
    return page;
}

// Makes one checkable button per stream, labelled from 1 while the stream index counts from 0:
// button "2" stands for stream 1. The row and its spacer stay hidden until setSupportStream shows
// them together.
void CameraSettingsPanel::buildStreamButtons(QWidget* page)
{
    m_streamButtonRow = new QWidget(page);
    m_streamButtonLayout = new QHBoxLayout(m_streamButtonRow);
    m_streamButtonLayout->setContentsMargins(0, 0, 0, 0);
    m_streamButtonRow->hide();
    m_streamButtonSpacer = new QWidget(page);
    m_streamButtonSpacer->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* spacerLayout = new QVBoxLayout(m_streamButtonSpacer);
    spacerLayout->setContentsMargins(0, 0, 0, 0);
    spacerLayout->addSpacerItem(elasticGap(20));
    m_streamButtonSpacer->hide();

    // Without a size argument fill keeps the vector's length, so only the values are reset. Each
    // button then sets its own flag to true, the first one directly and the others through their
    // toggled signal.
    m_streamEnabled.fill(false);
    for (int n = 1; n <= kStreams; ++n) {
        const int stream = n - 1;
        auto* button = new QPushButton(QString::number(n), this);
        button->setObjectName(QString("streamButton%1").arg(n));
        button->setCheckable(true);
        button->setFixedSize(uiScaled(150), uiScaled(65));
        QFont font = button->font();
        font.setPixelSize(uiScaled(28));
        font.setWeight(QFont::Bold);
        button->setFont(font);
        button->setStyleSheet("QPushButton{background-color: #0079FF;color: white;border-radius: 5px;}"
                              "QPushButton:checked{background-color: #0079FF;}"
                              "QPushButton:disabled{background-color: #0059D1;}");
        auto* mark = new QLabel(button);
        mark->setFixedSize(uiScaled(16), uiScaled(16));
        mark->setScaledContents(true);
        // The mark covers a corner of the button; letting the mouse through means that a click on
        // the mark still toggles the button.
        mark->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_streamMarks[stream] = mark;
        m_streamButtons.append(button);
        if (n == 1) {
            // Stream 0 always runs.
            button->setChecked(true);
            button->setEnabled(false);
            m_streamEnabled[0] = true;
            mark->setPixmap(QPixmap(kStreamChecked));
            placeStreamMark(mark, button);
        } else {
            // Connected before setChecked on purpose: the first check then runs
            // onStreamButtonToggled, which sets the flag and draws the mark. The signal
            // streamToggled has no receiver yet, so no card is shown and no stream count is sent.
            connect(button, &QPushButton::toggled, this,
                [this, stream](bool checked) { onStreamButtonToggled(stream, checked); });
            button->setChecked(true);
        }
        button->installEventFilter(this);
        m_streamButtonLayout->addWidget(button);
        m_streamButtonLayout->addSpacing(uiScaled(40));
    }
}

// Builds the rows of one stream and stores each selector, field and row in the vector slot of that
// stream, which is how the later setters find them. The widgets become children of owner, but the
// returned layout belongs to nobody until the caller sets it on that same owner.
QVBoxLayout* CameraSettingsPanel::buildStreamSection(int stream, bool compact, QWidget* owner)
{
    const QSize fieldSize = compact ? QSize(uiScaled(255), uiScaled(50)) : QSize(uiScaled(350), uiScaled(50));
    // One label width for every row, so that the selectors and the fields stand in one column.
    const int labelWidth = compact ? uiScaled(130) : uiScaled(150);

    auto* section = new QVBoxLayout;
    section->setSpacing(uiScaled(20));
    section->setContentsMargins(0, 0, uiScaled(10), 0);

    // As tall as its text needs.
    auto* title = new QLabel(QString("Video%1").arg(stream + 1), owner);
    title->setStyleSheet(uiScaledStyle("color:#C0C4CC;font-size:18px;"));
    // Titles stay hidden until refreshStreamCards shows them, which it does while several streams
    // are supported.
    title->hide();
    m_titleLabels[stream] = title;
    section->addWidget(title);

    // Each table entry points to the vector that takes the new selector, so one loop serves all
    // three rows. The object names join kind and stream index, for example "formatSelector0" or
    // "fpsSelector2".
    const struct {
        const char* text;
        const char* name;
        QVector<SidePopupSelector*>* selectors;
    } rows[] = {{"视频格式", "format", &m_formatSelectors}, {"分辨率", "resolution", &m_resolutionSelectors},
        {"帧率", "fps", &m_fpsSelectors}};
    for (const auto& row : rows) {
        auto* rowLayout = new QHBoxLayout;
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(uiScaled(12));
        auto* label = new QLabel(row.text, owner);
        label->setFixedWidth(labelWidth);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setStyleSheet(uiScaledStyle(kLabelStyle));
        auto* selector = new SidePopupSelector(owner);
        selector->setObjectName(QString("%1Selector%2").arg(row.name).arg(stream));
        // As wide as its button: the row's room is left after it.
        selector->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        selector->setButtonSize(fieldSize);
        (*row.selectors)[stream] = selector;
        rowLayout->addWidget(label);
        rowLayout->addWidget(selector);
        rowLayout->addStretch();
        section->addLayout(rowLayout);
    }
    // The format goes through onFormatChanged because it also decides whether the rate rows are
    // visible. Resolution and frame rate need no such step and are forwarded directly with their
    // stream index.
    connect(m_formatSelectors[stream], &SidePopupSelector::currentIndexChanged, this,
        [this, stream] { onFormatChanged(stream); });
    connect(m_resolutionSelectors[stream], &SidePopupSelector::currentIndexChanged, this,
        [this, stream](int index) { emit resolutionChanged(stream, index); });
    connect(m_fpsSelectors[stream], &SidePopupSelector::currentIndexChanged, this,
        [this, stream](int index) { emit fpsChanged(stream, index); });

    // Same scheme as the table above, with a start value and a pattern for each field. The row
    // widget is kept beside the field, because the label and the field are hidden together by
    // hiding the row.
    const struct {
        const char* text;
        const char* name;
        const char* value;
        const char* digits;
        QVector<QWidget*>* rowsOut;
        QVector<QLineEdit*>* fieldsOut;
    } rates[] = {{"码率", "bitrate", "200", kBitrateDigits, &m_bitrateRows, &m_bitrateFields},
        {"GOP", "gop", "30", kGopDigits, &m_gopRows, &m_gopFields}};
    for (const auto& rate : rates) {
        auto* row = new QWidget(owner);
        row->setObjectName(QString("%1Row%2").arg(rate.name).arg(stream));
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(uiScaled(12));
        auto* label = new QLabel(rate.text, row);
        label->setStyleSheet(uiScaledStyle(kLabelStyle));
        label->setFixedWidth(labelWidth);
        auto* field = new QLineEdit(rate.value, row);
        field->setObjectName(QString("%1Field%2").arg(rate.name).arg(stream));
        field->setAlignment(Qt::AlignCenter);
        field->setFixedSize(fieldSize);
        field->setStyleSheet(uiScaledStyle(kFieldStyle));
        // The field is the validator's parent and deletes it. The validator limits what is typed;
        // it does not fill in a value for an empty field.
        field->setValidator(new QRegularExpressionValidator(QRegularExpression(rate.digits), field));
        rowLayout->addWidget(label);
        rowLayout->addWidget(field);
        rowLayout->addStretch();
        (*rate.rowsOut)[stream] = row;
        (*rate.fieldsOut)[stream] = field;
        section->addWidget(row);
    }
    return section;
}

// Builds the floating card of one stream with the narrower fields. The card is a direct child of
// the panel, which updateWindowMask and the event filter depend on: both look at direct children
// only.
QWidget* CameraSettingsPanel::buildStreamCard(int stream)
{
    auto* card = new QWidget(this);
    card->setObjectName(QString("streamCard%1").arg(stream));
    card->setFixedSize(uiScaled(kCardWidth), uiScaled(kCardHeight));
    card->setAutoFillBackground(true);
    // The panel's shape rounds the card.
    WindowShape::fillCard(card, QColor("#34383C"));
    card->setStyleSheet(uiScaledStyle("QWidget { background-color: #34383C; border-radius: 12px; }"
                                      "QLabel { color: white; font-size: 18px; background-color: transparent; }"));
    QVBoxLayout* section = buildStreamSection(stream, true, card);
    // The title as far from the card's top as the rows from its sides.
    section->setContentsMargins(uiScaled(20), uiScaled(20), uiScaled(20), 0);
    section->addSpacing(uiScaled(20));
    // Hidden rate rows leave their room at the bottom, not between the title and the rows.
    section->addStretch(1);
    card->setLayout(section);
    // Taller than given where its rows (title and both rate rows shown) need it.
    QLabel* title = m_titleLabels[stream];
    // A layout leaves hidden widgets out of its minimum size. The title is shown just for this
    // measurement, so that the fixed height already has room for it when refreshStreamCards shows
    // it later.
    title->show();
    section->activate();
    // The card keeps its planned height if that is enough; with a planned 395 and a needed 420 it
    // becomes 420.
    card->setFixedHeight(std::max(card->height(), section->totalMinimumSize().height()));
    title->hide();
    card->hide();
    return card;
}

// Wires the pages to the panel's own signals and to the controller. It runs after the pages are
// built, since it uses m_imagePage and m_devicePage.
void CameraSettingsPanel::connectPages()
{
    // The page's choices leave the panel from the event loop, after the page's own signal.
    const auto forward = [this](auto pageSignal, auto panelSignal) {
        connect(m_imagePage, pageSignal, this, panelSignal, Qt::QueuedConnection);
    };
    forward(&CameraSettingImagePage::sensorChanged, &CameraSettingsPanel::sensorChanged);
    forward(&CameraSettingImagePage::hideChanged, &CameraSettingsPanel::hideChanged);
    forward(&CameraSettingImagePage::faceTracking, &CameraSettingsPanel::faceTracking);
    forward(&CameraSettingImagePage::soundTracking, &CameraSettingsPanel::soundTracking);
    forward(&CameraSettingImagePage::sigSetGesture, &CameraSettingsPanel::setGesture);
    forward(&CameraSettingImagePage::sigSetCanvas, &CameraSettingsPanel::setCanvas);
    forward(&CameraSettingImagePage::sigSetPip, &CameraSettingsPanel::setPip);
    forward(&CameraSettingImagePage::sigSetMoasic, &CameraSettingsPanel::setMoasic);
    forward(&CameraSettingImagePage::sigSetSub1Ai, &CameraSettingsPanel::setSub1Ai);

    // The panel listens to its own signal, so the cards follow a toggle through the same
    // announcement that outside listeners get.
    connect(this, &CameraSettingsPanel::streamToggled, this, &CameraSettingsPanel::onStreamToggled);

    if (m_devicePage && m_controller) {
        connect(m_devicePage, &CameraSettingDevicePage::sigRecordOutputPathChanged, m_controller,
            &CameraController::setRecordOutputDir, Qt::QueuedConnection);
        // The page announced its folder before anything was connected: hand it over here.
        m_controller->setRecordOutputDir(m_devicePage->saveDirectory());
    }
}

// Switches from the spinner to the pages and starts again on the camera page with the first camera
// selected. Signals are blocked, so deviceSelected is not sent for this reset. With m_multiStream
// cleared, a following setSupportStream(true) does its full work instead of returning early as
// unchanged.
void CameraSettingsPanel::showUI()
{
    const bool wasBlocked = m_cameraSelector->blockSignals(true);
    qCDebug(lcSettings, "****************************CameraSettingsPanel::showUI()");
    m_loader->hide();
    m_tabArea->show();
    m_cameraSelector->clear();
    for (const QString& name : qAsConst(m_cameraList))
        m_cameraSelector->addItem(name);
    m_cameraSelector->setCurrentIndex(0);
    m_tabGroup->button(0)->setChecked(true);
    m_stack->setCurrentIndex(0);
    // Only the flag: the stream-button row, the titles and the cards stay as they are.
    m_multiStream = false;
    m_cameraSelector->blockSignals(wasBlocked);
}

// The tab area is hidden before the loader appears, so the two do not compete for the column's
// height in their common layout.
void CameraSettingsPanel::showLoading()
{
    const bool wasBlocked = m_cameraSelector->blockSignals(true);
    m_tabArea->hide();
    m_loader->show();
    m_loader->raise();
    m_spinner->start();
    m_cameraSelector->blockSignals(wasBlocked);
}

// Only stores the names; the selector shows them at the next showUI. To change the visible list at
// once, use updateCameraList.
void CameraSettingsPanel::setCameraList(const QStringList& cameras)
{
    m_cameraList = cameras;
}

void CameraSettingsPanel::updateCameraList(const QStringList& cameras, int current)
{
    m_cameraList = cameras;
    if (!m_cameraSelector)
        return;
    const bool wasBlocked = m_cameraSelector->blockSignals(true);
    m_cameraSelector->clear();
    for (const QString& name : cameras)
        m_cameraSelector->addItem(name);
    // An index outside the list falls back to the first camera: with three names, 2 is kept while
    // 3 and -1 both become 0.
    m_cameraSelector->setCurrentIndex(current >= 0 && current < cameras.size() ? current : 0);
    m_cameraSelector->blockSignals(wasBlocked);
}

void CameraSettingsPanel::setStreamCount(int count)
{
    m_streamCount = count;
}

// Shows or hides the row of stream buttons and returns to the camera page. A call that repeats the
// current state does nothing, so it does not pull the user away from another tab.
void CameraSettingsPanel::setSupportStream(bool on)
{
    if (on == m_multiStream)
        return;
    m_multiStream = on;
    m_tabGroup->button(0)->setChecked(true);
    m_stack->setCurrentIndex(0);
    m_streamButtonRow->setVisible(on);
    m_streamButtonSpacer->setVisible(on);
    m_streamButtonRow->updateGeometry();
    updateGeometry();
    if (on)
        refreshStreamCards();
}

// Ends the freeze that applySettings starts. Until this is called, setResolutionList and
// setFpsList drop what they are given.
void CameraSettingsPanel::resetApplyState()
{
    m_applying = false;
}

// Replaces a selector's entries without sending currentIndexChanged, so lists reported from
// outside are not sent back out as user choices. The previous signal state is restored rather than
// simply switched on, which keeps nested blocking intact.
void CameraSettingsPanel::fillSelector(SidePopupSelector* selector, const QStringList& items, int defaultIndex)
{
    if (!selector)
        return;
    const bool wasBlocked = selector->blockSignals(true);
    selector->clear();
    // The start index is limited to the entries: with three items, 7 becomes 2 and -1 becomes 0.
    for (const QString& item : items)
        selector->addItem(item);
    // Clamped to the list; an empty list leaves no current entry.
    selector->setCurrentIndex(std::max(0, std::min(defaultIndex, items.size() - 1)));
    selector->blockSignals(wasBlocked);
}

// fillSelector blocks the signal that would run onFormatChanged, so the rate rows have to be
// updated here by hand. In this way mediaChanged is not sent for a list that came from outside.
void CameraSettingsPanel::setMediaTypeList(int streamId, const QStringList& items, int defaultIndex)
{
    if (streamId < 0 || streamId >= kStreams)
        return;
    fillSelector(m_formatSelectors[streamId], items, defaultIndex);
    if (m_formatSelectors[streamId])
        updateRateRows(streamId, m_formatSelectors[streamId]->currentText());
}

void CameraSettingsPanel::setResolutionList(int streamId, const QStringList& items, int defaultIndex)
{
    // The restarted preview reports lists while an Apply is pending: the applied choice stays.
    if (m_applying)
        return;
    if (streamId < 0 || streamId >= kStreams)
        return;
    fillSelector(m_resolutionSelectors[streamId], items, defaultIndex);
}

void CameraSettingsPanel::setFpsList(int streamId, const QStringList& items, int defaultIndex)
{
    if (m_applying) {
        qCDebug(lcSettings, "skip fps update during apply");
        return;
    }
    if (streamId < 0 || streamId >= kStreams)
        return;
    qCDebug(lcSettings) << "CameraSettingsPanel::setFpsList stream" << streamId << "rates" << items.join(',')
                        << "current" << defaultIndex;
    fillSelector(m_fpsSelectors[streamId], items, defaultIndex);
}

// Runs for a change of the selector that is not signal-blocked. The rate rows are updated before
// mediaChanged goes out, so a receiver that calls enableBpsChanged or enableGopChanged in response
// has the last word.
void CameraSettingsPanel::onFormatChanged(int stream)
{
    SidePopupSelector* selector = m_formatSelectors[stream];
    updateRateRows(stream, selector->currentText());
    emit mediaChanged(stream, selector->currentIndex());
}

// Bit rate and GOP rows belong to the compressed formats "H264" and "H265". The comparison is
// exact and case-sensitive, so "h264" or an empty text hides both rows.
void CameraSettingsPanel::updateRateRows(int stream, const QString& mediaType)
{
    const bool on = mediaType == "H264" || mediaType == "H265";
    showRateRow(m_bitrateRows, m_bitrateFields, stream, on);
    showRateRow(m_gopRows, m_gopFields, stream, on);
}

// Checks the stream index for the public callers and ignores one that is out of range. Hiding a
// row leaves the field's text alone, so the value is back when the row is shown again, and
// applySettings still reads it while hidden.
void CameraSettingsPanel::showRateRow(const QVector<QWidget*>& rows, const QVector<QLineEdit*>& fields,
    int stream, bool on)
{
    if (stream < 0 || stream >= kStreams || !rows[stream])
        return;
    rows[stream]->setVisible(on);
    if (on && fields[stream])
        fields[stream]->setStyleSheet(uiScaledStyle(QString(kFieldStyle) + kFieldFocusStyle));
}

// Sets the row directly, whatever the format is. It holds until the next format change or
// setMediaTypeList, where updateRateRows decides again; the same goes for enableGopChanged.
void CameraSettingsPanel::enableBpsChanged(int streamId, bool enable)
{
    showRateRow(m_bitrateRows, m_bitrateFields, streamId, enable);
}

void CameraSettingsPanel::enableGopChanged(int streamId, bool enable)
{
    showRateRow(m_gopRows, m_gopFields, streamId, enable);
}

// The flag is stored before streamToggled is sent, because a receiver may lead to
// refreshStreamCards or applySettings, and both read m_streamEnabled.
void CameraSettingsPanel::onStreamButtonToggled(int stream, bool checked)
{
    m_streamEnabled[stream] = checked;
    showStreamMark(stream, checked);
    emit streamToggled(stream, checked);
}

void CameraSettingsPanel::showStreamMark(int stream, bool checked)
{
    QLabel* mark = m_streamMarks[stream];
    const QPushButton* button = m_streamButtons.at(stream);
    mark->setPixmap(QPixmap(checked ? kStreamChecked : kStreamUnchecked));
    placeStreamMark(mark, button);
}

// Resets streams 1 and 2 silently. With the button signals blocked, onStreamButtonToggled does not
// run, so the flag and the mark are set here and the cards are hidden here too. Neither
// streamToggled nor changeStreamCount is sent, and a following applySettings gathers stream 0
// alone.
void CameraSettingsPanel::showStreamZeroAlone()
{
    for (int stream = 1; stream < kStreams; ++stream) {
        QPushButton* button = m_streamButtons.at(stream);
        const bool wasBlocked = button->blockSignals(true);
        button->setChecked(false);
        button->blockSignals(wasBlocked);
        m_streamEnabled[stream] = false;
        showStreamMark(stream, false);
    }
    if (m_streamCard1)
        m_streamCard1->hide();
    if (m_streamCard2)
        m_streamCard2->hide();
}

// Keeps the running streams gapless: stream 2 needs stream 1. The setChecked calls on the other
// button re-enter this method when they change its state, so the count may be sent twice.
// Unchecking stream 1 while stream 2 is on sends 2 from the inner call and then 1; checking stream
// 2 alone sends 2 and then 3. The last value sent is the valid one.
void CameraSettingsPanel::onStreamToggled(int index, bool checked)
{
    int count = 0;
    if (index == 1) {
        if (m_streamCard1)
            m_streamCard1->setVisible(checked);
        if (checked) {
            count = 2;
        } else {
            // Stream 2 never runs without stream 1.
            if (m_streamCard2)
                m_streamCard2->hide();
            m_streamButtons.at(2)->setChecked(false);
            count = 1;
        }
    } else if (index == 2) {
        if (m_streamCard2)
            m_streamCard2->setVisible(checked);
        // Does nothing if stream 1 is already on, since toggled is sent only on a real change.
        // Otherwise the inner call shows card 1 before this one sends its count.
        if (checked)
            m_streamButtons.at(1)->setChecked(true);
        count = checked ? 3 : 2;
    } else {
        return;
    }
    emit changeStreamCount(count);
}

// Collects one entry per enabled stream in rising order of stream index. The format, resolution
// and frame rate are positions in the lists last given to the selectors, not values, so a receiver
// must look them up in the same lists. With streams 0 and 1 enabled, settings holds two entries
// and count is 2.
void CameraSettingsPanel::applySettings()
{
    // Set before the signal goes out, because a receiver may restart the preview and report new
    // lists while settingsApplied is still being handled.
    m_applying = true;
    QVector<StreamSettings> settings;
    int count = 0;
    for (int i = 0; i < kStreams; ++i) {
        if (!m_streamEnabled[i])
            continue;
        StreamSettings s;
        s.streamId = i;
        s.mediaIndex = m_formatSelectors[i] ? m_formatSelectors[i]->currentIndex() : -1;
        s.resolutionIndex = m_resolutionSelectors[i] ? m_resolutionSelectors[i]->currentIndex() : -1;
        s.fpsIndex = m_fpsSelectors[i] ? m_fpsSelectors[i]->currentIndex() : -1;
        // A text that is not a whole number (also an empty one) gives 0.
        s.bitrate = m_bitrateFields[i] ? m_bitrateFields[i]->text().toInt(nullptr, 10) : 0;
        // The field's text is read as decimal, so "030" gives 30.
        s.gop = m_gopFields[i] ? m_gopFields[i]->text().toInt(nullptr, 10) : 0;
        settings.append(s);
        ++count;
    }
    emit settingsApplied(settings, count);
}

// The cards belong to the camera page and go away on the other tabs. m_streamEnabled is not
// touched, so coming back to the first tab shows the same cards again.
void CameraSettingsPanel::onTabClicked(int id)
{
    m_stack->setCurrentIndex(id);
    if (id != 0) {
        if (m_streamCard1)
            m_streamCard1->hide();
        if (m_streamCard2)
            m_streamCard2->hide();
    } else if (m_multiStream) {
        refreshStreamCards();
    }
}

// Brings titles and cards into line with m_multiStream and m_streamEnabled. Position comes first,
// so a card is already in place when it becomes visible. Showing or hiding a card sends an event
// through eventFilter, which then redraws the window's shape.
void CameraSettingsPanel::refreshStreamCards()
{
    for (QLabel* title : qAsConst(m_titleLabels))
        if (title)
            title->setVisible(m_multiStream);
    placeStreamCards();
    const struct {
        QWidget* card;
        int stream;
    } cards[] = {{m_streamCard1, 1}, {m_streamCard2, 2}};
    for (const auto& c : cards) {
        if (!c.card)
            continue;
        if (m_streamEnabled[c.stream]) {
            c.card->show();
            c.card->raise();
        } else {
            c.card->hide();
        }
    }
}

// Positions are relative to the panel. Unscaled, card 1 starts at 570 + 15 = 585 and card 2 at 585
// + 465 + 15 = 1065, so card 2 ends at 1530, the panel's right edge.
void CameraSettingsPanel::placeStreamCards()
{
    if (!m_streamCard1 || !m_column)
        return;
    const int gap = uiScaled(kCardGap);
    const int y = uiScaled(kCardTop);
    m_streamCard1->move(m_column->width() + gap, y);
    if (m_streamCard2)
        m_streamCard2->move(m_column->width() + gap + m_streamCard1->width() + gap, y);
}

// From here to setDeviceSdkVersion the panel only passes data on to the page that displays it and
// keeps no copy, so the page is the single place where these values live.
void CameraSettingsPanel::setSupportAdvanceXU(bool on)
{
    if (m_imagePage)
        m_imagePage->setSupportAdvanceXU(on);
}

void CameraSettingsPanel::setSensorList(const QStringList& sensors)
{
    if (m_imagePage)
        m_imagePage->setSensorList(sensors);
}

void CameraSettingsPanel::setHandGestureMask(const FeatureMask& mask)
{
    if (m_imagePage)
        m_imagePage->setHandGestureMask(mask);
}

void CameraSettingsPanel::setCanvasMask(const FeatureMask& mask)
{
    if (m_imagePage)
        m_imagePage->setCanvasMask(mask);
}

void CameraSettingsPanel::setMosaicMask(const FeatureMask& mask)
{
    if (m_imagePage)
        m_imagePage->setMosaicMask(mask);
}

void CameraSettingsPanel::setSub1AiMask(const FeatureMask& mask)
{
    if (m_imagePage)
        m_imagePage->setSub1AiMask(mask);
}

void CameraSettingsPanel::setDeviceName(const QString& text)
{
    if (m_devicePage)
        m_devicePage->setDeviceName(text);
}

void CameraSettingsPanel::setDeviceVendor(const QString& text)
{
    if (m_devicePage)
        m_devicePage->setDeviceVendor(text);
}

void CameraSettingsPanel::setDevicePidVid(const QString& text)
{
    if (m_devicePage)
        m_devicePage->setDevicePidVid(text);
}

void CameraSettingsPanel::setDeviceMid(const QString& text)
{
    if (m_devicePage)
        m_devicePage->setDeviceMid(text);
}

void CameraSettingsPanel::setDeviceFwVersion(const QString& text)
{
    if (m_devicePage)
        m_devicePage->setDeviceFwVersion(text);
}

void CameraSettingsPanel::setDeviceXuVersion(const QString& text)
{
    if (m_devicePage)
        m_devicePage->setDeviceXuVersion(text);
}

void CameraSettingsPanel::setDeviceSdkVersion(const QString& text)
{
    if (m_devicePage)
        m_devicePage->setDeviceSdkVersion(text);
}

// Tells whether a screen position lies on something the panel shows: the column, a visible card,
// an open selector popup or another visible window it owns. The panel's own rectangle is no use
// for this, since it also spans the empty space around the cards.
bool CameraSettingsPanel::showsAt(const QPoint& global) const
{
    if (m_column && globalRect(m_column).contains(global))
        return true;
    for (const QWidget* card : {m_streamCard1, m_streamCard2})
        if (card && card->isVisibleTo(this) && QRect(mapToGlobal(card->pos()), card->size()).contains(global))
            return true;
    // Selector popups have no parent: ask every selector below the panel, including those of
    // the windows it owns.
    const QList<SidePopupSelector*> selectors = findChildren<SidePopupSelector*>();
    for (const SidePopupSelector* selector : selectors)
        if (selector->popupContains(global))
            return true;
    const QList<QWidget*> widgets = findChildren<QWidget*>();
    for (const QWidget* widget : widgets)
        if (widget->isWindow() && widget->isVisible() && widget->frameGeometry().contains(global))
            return true;
    return false;
}

// The selector popups have no parent widget, so hiding the panel would leave them on the screen;
// they are closed first.
void CameraSettingsPanel::hideWithPopups()
{
    const QList<SidePopupSelector*> selectors = findChildren<SidePopupSelector*>();
    for (SidePopupSelector* selector : selectors)
        selector->hidePopup();
    hide();
}

// Sees the events of the whole application, so watched can be an object of another window. The
// order of the three parts matters: reshaping comes first and never consumes an event, then the
// rest of a swallowed click is handled, and only then does the visibility check let everything
// pass while the panel is hidden.
bool CameraSettingsPanel::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
        // Only direct children count, because updateWindowMask builds the shape from their
        // geometry; changes deeper inside the column do not alter the outline.
        if (watched->parent() == this && watched->isWidgetType())
            updateWindowMask();
        break;
    default:
        break;
    }
    // A swallowed press may complete a double click: Qt follows it with a double-click event,
    // which goes the same way. The next press or release ends the swallowed press.
    switch (event->type()) {
    case QEvent::MouseButtonDblClick:
        if (m_pressSwallowed)
            return true;
        break;
    case QEvent::MouseButtonPress:
        // Each new press starts clean. If the release of a swallowed press never arrived, a later
        // click would otherwise lose its release.
        m_pressSwallowed = false;
        break;
    case QEvent::MouseButtonRelease:
        // The release of a swallowed press ends the click: nothing below sees it either.
        if (m_pressSwallowed) {
            m_pressSwallowed = false;
            return true;
        }
        break;
    default:
        break;
    }
    if (!isVisible())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::TouchBegin: {
        // A finger on the panel's own parts goes on (the pages scroll by touch); the sequence
        // follows where it began.
        const auto& points = static_cast<QTouchEvent*>(event)->touchPoints();
        // The first finger decides for the whole sequence: updates and the end follow this flag,
        // so a drag that begins on a page keeps scrolling after it leaves the panel. A sequence
        // without points counts as outside.
        m_touchOnPanel = !points.isEmpty() && showsAt(points.first().screenPos().toPoint());
        return m_touchOnPanel ? QWidget::eventFilter(watched, event) : true;
    }
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        return m_touchOnPanel ? QWidget::eventFilter(watched, event) : true;
    case QEvent::MouseButtonPress: {
        // The test uses the screen position and not watched, because the press may be addressed to
        // the window behind the panel.
        const QPoint global = static_cast<QMouseEvent*>(event)->screenPos().toPoint();
        if (showsAt(global))
            return QWidget::eventFilter(watched, event);
        // Where the panel is shaped away (also where a hidden card would stand) the press
        // arrives at the window below, the picture the user sees there.
        hideWithPopups();
        // The panel is hidden by now, so the matching release arrives with isVisible() false. That
        // is why the release is dealt with above the visibility check.
        m_pressSwallowed = true;
        return true;
    }
    default:
        return QWidget::eventFilter(watched, event);
    }
}

void CameraSettingsPanel::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}

// The column keeps its width and takes the new height, and the backdrop follows it. The shape is
// rebuilt last, from the final geometry.
void CameraSettingsPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_backdrop && m_column) {
        m_backdrop->setGeometry(0, 0, m_column->width(), height());
        m_column->setFixedHeight(height());
    }
    placeStreamCards();
    updateWindowMask();
}

void CameraSettingsPanel::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    placeStreamCards();
}

// Cards shown or hidden while the panel itself is hidden send no show event, so the filter cannot
// have followed them. Cards and shape are therefore brought up to date here.
void CameraSettingsPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_multiStream)
        refreshStreamCards();
    updateWindowMask();
}

// Builds the window's outline as the union of its visible direct children, so the space between
// and around the cards is not part of the window. Children that are not widgets, such as the tab
// button group, drop out at the cast, and separate windows are skipped because their geometry is
// not in panel coordinates.
void CameraSettingsPanel::updateWindowMask()
{
    QRegion region;
    for (QObject* object : children()) {
        auto* part = qobject_cast<QWidget*>(object);
        if (!part || part->isWindow() || !part->isVisibleTo(this))
            continue;
        // The stream cards are rounded: their corners show what lies below.
        if (part == m_streamCard1 || part == m_streamCard2)
            region += WindowShape::roundedRect(part->geometry(), uiScaled(12));
        else
            region += part->geometry();
    }
    // An empty mask would mean no shape at all.
    if (region.isEmpty())
        region = QRegion(0, 0, 1, 1);
    // This runs for every show, hide, move or resize of a child, so the mask is set only when the
    // outline has really changed.
    if (region != mask())
        setMask(region);
}
