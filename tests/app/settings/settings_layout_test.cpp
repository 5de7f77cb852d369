// The settings at every screen size (registered once per size): in each ready camera dialog, on
// the panel's three tabs and in the multi-stream cards, no visible label, selector, row, button,
// field or divider overlaps another, leaves its parent or leaves the screen, and every label's
// text fits its label; labels and controls meant to stand in one column do, the tab bar spans
// the column and the dashed divider shows. Screenshots of each state are kept in the test output.

#include "CameraControlDialog.h"
#include "CameraController.h"
#include "CameraImageDialog.h"
#include "CameraParamRow.h"
#include "CameraRecordDialog.h"
#include "CameraSettingImagePage.h"
#include "CameraSettingsPanel.h"
#include "DashDivider.h"
#include "GuiTest.h"
#include "InfoRow.h"
#include "SidePopupSelector.h"
#include "UiScale.h"
#include "UniversalButton.h"
#include "app/layout_check.h"
#include "app/widgets/kit_fixtures.h"
#include "settings_fixtures.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QButtonGroup>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSlider>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSvgRenderer>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using layoutcheck::globalRect;
using layoutcheck::layoutFaults;
using layoutcheck::describe;

// Searches the whole subtree, hidden widgets included, for an exact match and returns the first
// one found. A text that is not there gives null, which columnFaults() reports as a missing piece
// and other callers must test before use.
template <typename T>
T* findByText(QWidget* root, const QString& text)
{
    for (T* w : root->findChildren<T*>())
        if (w->text() == text)
            return w;
    return nullptr;
}

// The left edges (and, with sameWidth, the widths) of pieces that stand in one column.
QStringList columnFaults(const QString& what, const QList<QWidget*>& pieces, bool sameWidth = false)
{
    // Collects faults as text instead of asserting, so one run names all the pieces out of line.
    // An empty list yields no faults, so a caller that gathers pieces by a filter has to check
    // their number itself.
    QStringList faults;
    for (QWidget* piece : pieces) {
        if (!piece) {
            faults << what + ": a piece is missing";
            continue;
        }
        // The first piece sets the line that the others are measured against. With its left edge
        // at 40, a piece at 41 is already a fault, as there is no tolerance.
        const QRect first = globalRect(pieces.first());
        const QRect r = globalRect(piece);
        if (r.left() != first.left() || (sameWidth && r.width() != first.width()))
            faults << what + ": " + describe(piece) + " out of line with " + describe(pieces.first());
    }
    return faults;
}

// Selectors are compared by the button inside them rather than by their own outer rectangle. Null
// passes through, so a selector that was not found ends up as a missing piece in columnFaults().
QWidget* buttonOf(QWidget* selector)
{
    return selector ? selector->findChild<QAbstractButton*>() : nullptr;
}

// The number of pixel rows of image that hold a pixel for which drawn is true.
int drawnRows(const QImage& image, const std::function<bool(const QColor&)>& drawn)
{
    // Tracks the topmost and the bottommost matching row; the result is the span between them,
    // gaps included. Matches in rows 3 and 7 alone give 7 - 3 + 1 = 5.
    int top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (drawn(image.pixelColor(x, y))) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    // Without a match bottom is still -1 and top the image height, which gives 0.
    return bottom < top ? 0 : bottom - top + 1;
}

// A picture drawn by hand at size (in widget pixels) over background, in screen pixels.
QImage reference(const QString& file, const QSize& size, const QColor& background)
{
    // Screen grabs are compared with this picture in device pixels, so the widget size is
    // multiplied by the screen's ratio: 16x16 at a ratio of 1.5 becomes 24x24.
    const qreal ratio = qApp->devicePixelRatio();
    // The format has no alpha channel, so the picture's soft edges blend into background here, and
    // the colour tests see blended pixels like those on the screen.
    QImage image((QSizeF(size) * ratio).toSize(), QImage::Format_RGB32);
    image.fill(background);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // An SVG is rendered directly at the target size, while other pictures are scaled to it. A
    // file that cannot be loaded leaves the plain background, in which drawnRows() finds nothing
    // when its test rejects that background.
    if (file.endsWith(".svg"))
        QSvgRenderer(file).render(&painter, QRectF(QPointF(0, 0), QSizeF(image.size())));
    else
        painter.drawImage(QRect(QPoint(0, 0), image.size()), QImage(file));
    return image;
}

// The pixel size of the text of the dialog's text buttons is at least that of every label in it.
QStringList smallButtonText(QWidget* dialog)
{
    // Compares each visible text button with each visible label that has text, so a button has to
    // match the largest label. A 14 px button beside a 16 px label is a fault; equal sizes pass.
    QStringList faults;
    for (UniversalButton* button : dialog->findChildren<UniversalButton*>()) {
        if (!button->isVisible() || button->text().isEmpty())
            continue;
        const int buttonPx = QFontInfo(button->font()).pixelSize();
        for (QLabel* label : dialog->findChildren<QLabel*>()) {
            if (!label->isVisible() || label->text().isEmpty())
                continue;
            // A style sheet's font reaches a widget when it is polished, so this has to come
            // before the label's font is read.
            label->ensurePolished();
            const int labelPx = QFontInfo(label->font()).pixelSize();
            if (buttonPx < labelPx)
                faults << QString("%1 px \"%2\" under %3 px \"%4\"")
                              .arg(buttonPx)
                              .arg(button->text())
                              .arg(labelPx)
                              .arg(label->text());
        }
    }
    return faults;
}

// Shows a real panel inside a frameless main window that fills the work area, so the layout is
// measured at the size of the screen the test runs on. The tests change the panel through its
// setters and buttons and hand each state to expectClean().
class SettingsLayout : public testing::Test {
protected:
    void SetUp() override
    {
        kit::parkPointer();
        area = QGuiApplication::primaryScreen()->availableGeometry();
        mainWindow.setWindowFlag(Qt::FramelessWindowHint);
        mainWindow.setGeometry(area);
        mainWindow.setStyleSheet("background:#101010;");
        // The panel is created before the first ASSERT because gtest runs TearDown() even after a
        // fatal failure in SetUp(), and TearDown() uses the pointer.
        panel = new CameraSettingsPanel(&controller, &mainWindow);
        panel->setCameraList({"Virtual camera rv1126-2007 with a long name"});
        ASSERT_TRUE(guitest::showAndWait(&mainWindow));
        panel->setGeometry(area);
        panel->showUI();
        ASSERT_TRUE(guitest::showAndWait(panel));
        panel->raise();
        page = panel->imagePage();
    }
    void TearDown() override
    {
        // A list is a top-level popup of its own, so a test that stops at a failed ASSERT could
        // leave one open. Closing them here covers that path too.
        for (SidePopupSelector* s : panel->findChildren<SidePopupSelector*>())
            s->hidePopup();
    }
    QString size() const { return QString("%1x%2").arg(area.width()).arg(area.height()); }
    // Checks root's content against outer and root itself against the work area, both in global
    // coordinates. A fault is a non-fatal failure, so the remaining states of the test are still
    // examined.
    void expectClean(QWidget* root, const QRect& outer, const QString& what)
    {
        // Gives pending layout and paint events time to finish. The screenshot comes before the
        // checks, so a failing state leaves its picture as well.
        QTest::qWait(300);
        guitest::saveScreenshot(QString("%1-%2").arg(what, size()));
        QStringList faults = layoutFaults(root, outer);
        if (!area.contains(globalRect(root)))
            faults << "leaves the work area: " + describe(root);
        EXPECT_TRUE(faults.isEmpty()) << what.toStdString() << " at " << size().toStdString() << ":\n  "
                                      << faults.join("\n  ").toStdString();
    }
    // Opens a dialog the way a user does: switch to tab 1, find the page's button by its text and
    // click it. Returns null when the button is missing or no dialog appears in time, so callers
    // have to assert on the result.
    QWidget* openDialogOf(const QString& button)
    {
        // The search is limited to direct children so that a button group deeper in the panel
        // cannot be taken for the tabs' group.
        panel->findChild<QButtonGroup*>(QString(), Qt::FindDirectChildrenOnly)->button(1)->click();
        auto* b = findByText<UniversalButton>(page, button);
        // This has to be EXPECT with an explicit return, since gtest's ASSERT macros work only in
        // functions that return void.
        EXPECT_NE(b, nullptr) << button.toStdString();
        if (!b)
            return nullptr;
        b->click();
        QWidget* dialog = nullptr;
        guitest::waitUntil([&] {
            // Accepts any visible top-level QDialog, so the caller must close the previous dialog
            // before opening the next one; otherwise the old one could be returned.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (qobject_cast<QDialog*>(w) && w->isVisible())
                    dialog = w;
            return dialog != nullptr;
        });
        // pixelColor() gives an invalid colour for a position outside the image, so this waits
        // until the grab is large enough to hold a point near the dialog's top edge.
        if (dialog)
            guitest::waitUntil([&] { return guitest::grabOnScreen(dialog).pixelColor(dialog->width() / 2, 5) != QColor(); });
        QTest::qWait(200);
        return dialog;
    }

    QRect area;
    // Member order matters here. The temporary home is set up before the controller is constructed
    // and outlives it, and mainWindow, declared after the controller, is destroyed first and takes
    // the panel with it while the controller still exists.
    settingstest::TempHome home{"Documents"};
    CameraController controller;
    QWidget mainWindow;
    CameraSettingsPanel* panel = nullptr; // owned by mainWindow
    CameraSettingImagePage* page = nullptr;
};

// The dialogs are opened one after another, each closed before the next. The first two get their
// camera answers by direct calls and must have left the loading state before they are measured, or
// the check would judge the wrong content.
TEST_F(SettingsLayout, ReadyCameraDialogsHoldTheirContent)
{
    // 相机控制 with exposure, iris and focus answered (values as wide as the camera's).
    QWidget* dialog = openDialogOf("相机控制");
    ASSERT_NE(dialog, nullptr);
    auto* control = qobject_cast<CameraControlDialog*>(dialog);
    ASSERT_NE(control, nullptr);
    control->onPuCtPropertyList({"Exposure", "Iris", "Focus"});
    control->onInitSlider(14, true, 3, 10000, 1, 4600, true, false);
    control->onInitSlider(15, true, 0, 10, 1, 3, false, false);
    control->onInitSlider(16, true, 0, 1023, 1, 1000, true, true);
    ASSERT_FALSE(control->isLoading());
    expectClean(control, globalRect(control), "camera-control");
    QStringList faults = smallButtonText(control);
    EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString();
    control->close();

    dialog = openDialogOf("图像设置");
    auto* image = qobject_cast<CameraImageDialog*>(dialog);
    ASSERT_NE(image, nullptr);
    image->onPuCtPropertyList({"Brightness"});
    // Nine answers arrive out of numeric order. Type 7 alone passes 4600 and true for the last two
    // arguments; the other eight pass -64 and false.
    for (int type : {0, 1, 3, 2, 5, 4, 7, 9, 8})
        image->onInitSlider(type, true, -64, 6500, 1, type == 7 ? 4600 : -64, type == 7, type == 7);
    ASSERT_FALSE(image->isLoading());
    QTest::qWait(100);
    expectClean(image, globalRect(image), "image-dialog");
    faults = smallButtonText(image);
    EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString();
    image->close();

    dialog = openDialogOf("录像设置");
    auto* record = qobject_cast<CameraRecordDialog*>(dialog);
    ASSERT_NE(record, nullptr);
    expectClean(record, globalRect(record), "record-dialog");
    QList<QWidget*> rowLabels;
    // A text that is missing from the dialog adds a null entry, so a renamed label fails the
    // column check instead of dropping out of it.
    for (const char* text : {"视频最大时长(分钟)", "录视频时保留音频", "音频麦克风设备选择", "音频测试"})
        rowLabels << findByText<QLabel>(record, text);
    faults = columnFaults("record dialog's row labels", rowLabels) + smallButtonText(record);
    EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString();
    record->close();
}

// Walks one panel through its states in sequence: the three tabs, the divider on the image page,
// then multi-stream mode. Later steps rely on the tab and data left by earlier ones, so their
// order matters.
TEST_F(SettingsLayout, PanelTabsAndStreamCardsHoldTheirContent)
{
    QWidget* column = panel->findChild<QWidget*>("column");
    ASSERT_NE(column, nullptr);
    auto* tabs = panel->findChild<QButtonGroup*>(QString(), Qt::FindDirectChildrenOnly);
    // The tabs share the column's width to its last pixel.
    const QRect columnRect = globalRect(column);
    QRect tabRow;
    for (int id = 0; id < 3; ++id) {
        const QRect tab = globalRect(tabs->button(id));
        // QRect::right() is left + width - 1, so touching tabs differ by one: a tab from 0 with
        // width 100 ends at 99 and the next must start at 100.
        EXPECT_TRUE(id == 0 || tab.left() == tabRow.right() + 1) << "tab " << id << " beside the one before it";
        tabRow |= tab;
    }
    EXPECT_EQ(tabRow.left(), columnRect.left());
    // Exact equality catches a lost rounding remainder. In a column of 100 pixels from 0, three
    // tabs of 33 would end at 98 instead of 99.
    EXPECT_EQ(tabRow.right(), columnRect.right());

    // These six setters fill the six device values counted below; a row with an empty value would
    // be left out of that count.
    panel->setDeviceName("Virtual camera rv1126-2007");
    panel->setDeviceVendor("Oskora virtual devices");
    panel->setDevicePidVid("vid_2bdf&pid_0280");
    panel->setDeviceMid("0280");
    panel->setDeviceFwVersion("2007.1.4");
    panel->setDeviceSdkVersion("1.2.3");
    const char* names[] = {"camera-tab", "image-tab", "device-tab"};
    for (int id = 0; id < 3; ++id) {
        tabs->button(id)->click();
        QTest::qWait(150);
        expectClean(column, globalRect(column), names[id]);
    }
    // The device rows' values start in one column.
    QList<QWidget*> values;
    // The loop above ended on the device tab, so its rows are the visible ones now. The second
    // label of a row is taken as its value.
    for (InfoRow* row : column->findChildren<InfoRow*>()) {
        const QList<QLabel*> labels = row->findChildren<QLabel*>();
        if (row->isVisible() && labels.size() == 2 && !labels[1]->text().isEmpty())
            values << labels[1];
    }
    // Guards the column check, which would pass with no rows at all.
    EXPECT_EQ(values.size(), 6);
    QStringList faults = columnFaults("device values", values);
    EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString();

    // The image page's dashed divider shows its dashes in their own colour.
    tabs->button(1)->click();
    QTest::qWait(150);
    auto* dash = page->findChild<UiComponents::DashDivider*>();
    ASSERT_NE(dash, nullptr);
    ASSERT_TRUE(dash->isVisible());
    // Two extra pixels above and below keep the thin line inside the grab even if it is drawn at
    // the edge of its widget.
    const QRect band = globalRect(dash).adjusted(0, -2, 0, 2);
    const QImage dashShot = guitest::grabScreen(band);
    int dashPixels = 0;
    for (int y = 0; y < dashShot.height(); ++y)
        for (int x = 0; x < dashShot.width(); ++x)
            dashPixels += guitest::sameColor(dashShot.pixelColor(x, y), QColor("#7B7E80"), 10) ? 1 : 0;
    // Matches are summed over all rows of the band, so a shot 400 pixels wide needs at least 201
    // of them.
    EXPECT_GT(dashPixels, dashShot.width() / 2) << "the dashes between 声音跟踪 and 画中画模式";
    tabs->button(0)->click();

    // Multi-stream mode, entered before the panel shows (as from the hidden mode).
    panel->hide();
    panel->setSupportStream(true);
    controller.setRecordMinutes(10);
    for (int stream = 0; stream < 3; ++stream) {
        panel->setMediaTypeList(stream, {"MJPG", "H264"}, 1);
        panel->setResolutionList(stream, {"1920x1080", "1280x720"}, 0);
        panel->setFpsList(stream, {"30", "25"}, 0);
    }
    panel->setGeometry(area);
    ASSERT_TRUE(guitest::showAndWait(panel));
    QTest::qWait(150);
    expectClean(column, globalRect(column), "multi-stream-column");
    for (const char* name : {"streamCard1", "streamCard2"}) {
        QWidget* card = panel->findChild<QWidget*>(name);
        ASSERT_NE(card, nullptr);
        ASSERT_TRUE(card->isVisible()) << name;
        expectClean(card, globalRect(card), name);
    }

    // In each stream's section the row labels stand in one column and the selectors and fields,
    // of one width, in another; a card's title keeps the card's margin from its top edge.
    for (int stream = 0; stream < 3; ++stream) {
        SCOPED_TRACE(stream);
        // The first stream's rows stand in the main column, while streams 1 and 2 have cards of
        // their own. Labels repeat the same texts per stream and are sought inside the owner;
        // controls carry the stream number in their object names.
        QWidget* owner = stream == 0 ? column : panel->findChild<QWidget*>(QString("streamCard%1").arg(stream));
        ASSERT_NE(owner, nullptr);
        QList<QWidget*> labels;
        for (const char* text : {"视频格式", "分辨率", "帧率", "码率", "GOP"})
            labels << findByText<QLabel>(owner, text);
        QList<QWidget*> controls;
        for (const char* name : {"formatSelector", "resolutionSelector", "fpsSelector"})
            controls << buttonOf(panel->findChild<QWidget*>(QString("%1%2").arg(name).arg(stream)));
        for (const char* name : {"bitrateField", "gopField"})
            controls << panel->findChild<QWidget*>(QString("%1%2").arg(name).arg(stream));
        // Widths are compared for the controls alone, as label texts differ in length.
        faults = columnFaults("labels", labels) + columnFaults("controls", controls, true);
        EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString();
        if (stream > 0) {
            // Titles count from one, so the card of stream 1 reads Video2.
            QLabel* title = findByText<QLabel>(owner, QString("Video%1").arg(stream + 1));
            ASSERT_NE(title, nullptr);
            const QRect t = globalRect(title);
            const QRect c = globalRect(owner);
            EXPECT_NEAR(t.top() - c.top(), t.left() - c.left(), 1) << "the title's gap to the card's top edge";
        }
    }
}

// The selectors' arrows, the check mark of a list's current row and the stream buttons' corner
// marks are as large on the screen as their pictures drawn at the UI's scale.
TEST_F(SettingsLayout, ArrowsAndCheckMarksGrowWithTheUi)
{
    panel->hide();
    panel->setSupportStream(true);
    panel->setMediaTypeList(0, {"MJPG", "H264"}, 1);
    panel->setGeometry(area);
    ASSERT_TRUE(guitest::showAndWait(panel));
    QTest::qWait(200);
    const QColor field("#34383C");
    const QSize icon(uiScaled(16), uiScaled(16));
    // The same test is applied to the grab and to the reference, so both heights are measured by
    // one rule. The tolerance of 24 keeps slight shades of the background from counting as part of
    // the arrow.
    const auto notField = [&](const QColor& c) { return !guitest::sameColor(c, field, 24); };

    auto* button = qobject_cast<QAbstractButton*>(buttonOf(panel->findChild<QWidget*>("formatSelector0")));
    ASSERT_NE(button, nullptr);
    // The arrow's column: right of the text, inside the border.
    const QRect arrowArea(button->width() - 12 - icon.width() - 2, 4, icon.width() + 4, button->height() - 8);
    const QImage arrow = guitest::grabScreen(QRect(button->mapToGlobal(arrowArea.topLeft()), arrowArea.size()));
    const int arrowShown = drawnRows(arrow, notField);
    const int arrowDrawn = drawnRows(reference(":/icons/combox.svg", icon, field), notField);
    // If the picture failed to load, both heights could be 0 and the comparison below would pass
    // without an arrow.
    EXPECT_GT(arrowDrawn, 0);
    EXPECT_NEAR(arrowShown, arrowDrawn, 2) << "the selector's arrow";

    auto* selector = panel->findChild<SidePopupSelector*>("formatSelector0");
    selector->showPopup();
    QScrollArea* list = nullptr;
    ASSERT_TRUE(guitest::waitUntil([&] { return (list = settingstest::openList()) != nullptr; }));
    QPushButton* current = nullptr;
    for (QPushButton* item : list->widget()->findChildren<QPushButton*>())
        if (item->isChecked())
            current = item;
    ASSERT_NE(current, nullptr);
    // A visible list may not be painted yet, so wait for the row's background colour before
    // grabbing it.
    ASSERT_TRUE(guitest::waitForPixel(current, QPoint(3, 3), QColor("#2f3437")));
    const auto orange = [](const QColor& c) { return c.red() > 150 && c.green() > 70 && c.blue() < 90; };
    const QImage row = guitest::grabOnScreen(current);
    const QImage markOnly = row.copy(row.width() / 2, 0, row.width() / 2, row.height()); // not the orange text
    EXPECT_NEAR(drawnRows(markOnly, orange), drawnRows(reference(":/icons/select.png", icon, QColor("#2f3437")), orange), 2)
        << "the current row's check mark";
    guitest::saveScreenshot("list-check-mark-" + size());
    // Closed before the next grab, which reads the screen and would pick up a list lying over the
    // button.
    selector->hidePopup();

    auto* stream2 = panel->findChild<QPushButton*>("streamButton2");
    ASSERT_NE(stream2, nullptr);
    auto* mark = stream2->findChild<QLabel*>();
    ASSERT_NE(mark, nullptr);
    // The margin of two pixels lets a mark that is larger than its label show up in the measured
    // height.
    const QImage markShown = guitest::grabScreen(globalRect(mark).adjusted(-2, -2, 2, 2));
    const auto white = [](const QColor& c) { return c.red() > 200 && c.green() > 200 && c.blue() > 200; };
    EXPECT_NEAR(drawnRows(markShown, white),
        drawnRows(reference(":/icons/streamSelect_check.png", icon, QColor("#0079FF")), white), 2)
        << "a stream button's corner mark";
}

} // namespace
