// The device page: the save folder under the documents folder, the overlay switches reaching
// the controller, the device rows and the update marker.

#include "CameraController.h"
#include "CameraSettingDevicePage.h"
#include "InfoRow.h"
#include "SidePopupSelector.h"
#include "SwitchButton.h"
#include "SwitchRow.h"
#include "settings_fixtures.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The row whose name label reads name.
InfoRow* infoRow(QWidget* page, const QString& name)
{
    for (InfoRow* row : page->findChildren<InfoRow*>()) {
        // The order of the labels matters: the first holds the name and the second the value,
        // which valueOf() reads.
        const QList<QLabel*> labels = row->findChildren<QLabel*>();
        if (!labels.isEmpty() && labels.first()->text() == name)
            return row;
    }
    // Null when no row matches, so callers check the result before they use the row.
    return nullptr;
}

// A missing row gives a readable text instead of a crash, so the comparison in the test fails with
// a clear message. A row that is found must have at least two labels.
QString valueOf(InfoRow* row)
{
    return row ? row->findChildren<QLabel*>().value(1)->text() : QString("<no row>");
}

// Finds a switch by the text of its row's first label, compared exactly; null when no row has that
// text.
SwitchButton* switchOf(QWidget* page, const QString& text)
{
    for (SwitchRow* row : page->findChildren<SwitchRow*>())
        if (row->findChild<QLabel*>()->text() == text)
            return row->switchButton();
    return nullptr;
}

// The order of the members matters. The page is declared last and so destroyed first, while the
// controller it was given still exists.
class DevicePageTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Must come before the page is built, because the page shows this version in the name of
        // one of its rows and the marker test looks that row up by it.
        QCoreApplication::setApplicationVersion("1.0.1(20260320)");
        page = std::make_unique<CameraSettingDevicePage>(&controller);
    }
    settingstest::TempHome home{"Documents"};
    CameraController controller;
    std::unique_ptr<CameraSettingDevicePage> page;
};

// A result handed to the controller reaches the version row's value label through the event loop,
// so each round checks the label before and after the events are processed.
TEST_F(DevicePageTest, UpdateMarkerArrivesQueuedAndEachResultReplacesTheLast)
{
    InfoRow* version = infoRow(page.get(), "Oskora 1.0.1(20260320)_Release");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(valueOf(version), "");

    const struct {
        // Positive results give the star, zero and the negative ones give the L, and -999 clears
        // the marker. Neighbouring entries differ in their marker, so each round has a visible
        // change to wait for.
        int result;
        const char* marker;
    } cases[] = {{1, " *"}, {0, " L"}, {-999, ""}, {-1, " L"}, {7, " *"}, {-2, " L"}, {-999, ""}};
    QString shown = valueOf(version);
    for (const auto& c : cases) {
        controller.slotVersionChecked(c.result);
        // Still the text of the round before: a direct update would already show the new marker
        // here.
        EXPECT_EQ(valueOf(version), shown) << "result " << c.result << " must wait for the event loop";
        QCoreApplication::processEvents();
        EXPECT_EQ(valueOf(version), c.marker) << "result " << c.result;
        shown = valueOf(version);
    }
}

TEST_F(DevicePageTest, DeviceRowsShowTheirTextsAsPlainTextAndHideTheVendorWhenEmpty)
{
    page->setDeviceName("<b>Cam</b> & co");
    page->setDevicePidVid("2BDF:028A");
    page->setDeviceMid("M-42");
    page->setDeviceFwVersion("fw 1.2");
    page->setDeviceSdkVersion("3.4");
    const struct {
        // infoRow() compares the whole text, so the trailing spaces in some of these names are
        // part of the key.
        const char* row;
        const char* value;
    } rows[] = {{"设备名称", "<b>Cam</b> & co"}, {"VID/PID ", "2BDF:028A"}, {"MID     ", "M-42"},
        {"固件版本", "fw 1.2"}, {"SDK版本 ", "3.4"}};
    for (const auto& r : rows) {
        InfoRow* row = infoRow(page.get(), r.row);
        ASSERT_NE(row, nullptr) << r.row;
        EXPECT_EQ(valueOf(row), r.value) << r.row;
        // text() returns the string as it was set, whatever the format, so the comparison above
        // cannot tell whether the tags would be rendered. The format settles that.
        EXPECT_EQ(row->findChildren<QLabel*>().value(1)->textFormat(), Qt::PlainText) << r.row;
    }

    InfoRow* vendor = infoRow(page.get(), "设备厂商");
    ASSERT_NE(vendor, nullptr);
    // The page is not shown in this test, so isVisible() would be false either way; isHidden()
    // reports whether the row itself was hidden.
    EXPECT_TRUE(vendor->isHidden());
    page->setDeviceVendor("Vendor A");
    EXPECT_FALSE(vendor->isHidden());
    EXPECT_EQ(valueOf(vendor), "Vendor A");
    // An empty text hides the row again, so the visibility follows the latest value and not just
    // the first one.
    page->setDeviceVendor("");
    EXPECT_TRUE(vendor->isHidden());

    InfoRow* xu = infoRow(page.get(), "XU版本");
    ASSERT_NE(xu, nullptr);
    page->setDeviceXuVersion("xu 9");
    EXPECT_EQ(valueOf(xu), "xu 9");
    // Unlike the vendor row, this one takes its text and stays hidden even when the text is not
    // empty.
    EXPECT_TRUE(xu->isHidden());
}

TEST_F(DevicePageTest, NamesThePlatformItRunsOnAndPaintsItsOwnBackground)
{
    EXPECT_NE(infoRow(page.get(), "Oskora|LinuxUSB相机软件"), nullptr);
    for (InfoRow* row : page->findChildren<InfoRow*>())
        EXPECT_FALSE(row->findChild<QLabel*>()->text().contains("Windows"));

    // In the panel's column and its transparent page stack: left of the content, where only
    // the page itself paints.
    QWidget column;
    // The type selector also matches descendants, so the column's colour would reach the page if
    // nothing overrode it.
    column.setStyleSheet("QWidget { background-color: #34383C; }");
    QWidget stack(&column);
    stack.setStyleSheet("background: transparent;");
    stack.setGeometry(0, 0, 400, 400);
    page->setParent(&stack);
    column.resize(400, 400);
    page->setGeometry(0, 0, 400, 400);
    ASSERT_TRUE(guitest::showAndWait(&column));
    // The expected colour differs from the column's #34383C, so the pixel shows which of the two
    // painted the corner.
    EXPECT_TRUE(guitest::waitForPixel(page.get(), {3, 3}, QColor("#2F3437")));
    // The stack is a local and deletes its children. Without this the page would be deleted there
    // and once more by the fixture's unique_ptr.
    page->setParent(nullptr);
}

TEST_F(DevicePageTest, SwitchesReachTheControllerOnClicksAndChangesInCode)
{
    const struct {
        const char* row;
        // The controller signal this switch must raise, kept as a member pointer so that one loop
        // can spy on all rows.
        void (CameraController::*signal)(bool);
        bool initial;
    } rows[] = {{"显示参数", &CameraController::sigShowOverlayInfo, true},
        {"日期水印", &CameraController::sigShowDataWater, false},
        {"延时拍照", &CameraController::sigShowDelayCapture, false},
        {"扫码取图", &CameraController::sigShowScanCapture, false}};
    for (const auto& r : rows) {
        SwitchButton* button = switchOf(page.get(), r.row);
        ASSERT_NE(button, nullptr) << r.row;
        EXPECT_EQ(button->isChecked(), r.initial) << r.row;
        QSignalSpy spy(&controller, r.signal);
        button->click();
        button->click();
        // Two clicks bring the switch back to its initial state, so this is a real change too. For
        // a switch that starts on, the three signals carry false, true, false.
        button->setChecked(!button->isChecked());
        ASSERT_EQ(spy.size(), 3) << r.row;
        EXPECT_EQ(spy.at(0).at(0).toBool(), !r.initial) << r.row;
        EXPECT_EQ(spy.at(1).at(0).toBool(), r.initial) << r.row;
        EXPECT_EQ(spy.at(2).at(0).toBool(), !r.initial) << r.row;
    }
}

TEST(DevicePageNoController, SwitchesOnlyChangeThemselves)
{
    settingstest::TempHome home("Documents");
    CameraSettingDevicePage page(nullptr);
    SwitchButton* button = switchOf(&page, "日期水印");
    ASSERT_NE(button, nullptr);
    button->click();
    EXPECT_TRUE(button->isChecked());
    // Nothing is compared afterwards: the call only has to return on a page that has no
    // controller.
    page.slotVersionChecked(1);
}

// The documents folder's name is CJK text: the folder is made under it, and made again when it
// was removed.
TEST(DevicePageFolder, SaveFolderIsCreatedUnderACjkDocumentsFolder)
{
    settingstest::TempHome home("文档");
    const QString expected = home.path("文档/Oskora");
    // Makes sure the folder is not there yet, so that its existence below is the constructor's
    // doing.
    ASSERT_FALSE(QDir(expected).exists());

    CameraSettingDevicePage page(nullptr);
    EXPECT_TRUE(QDir(expected).exists());
    EXPECT_EQ(page.saveDirectory(), expected);

    auto* selector = page.findChild<SidePopupSelector*>();
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(selector->currentIndex(), 0);
    EXPECT_EQ(selector->currentText(), expected);
    // Index 1 is out of range for a single entry, so the selection has to stay at 0.
    selector->setCurrentIndex(1);
    EXPECT_EQ(selector->currentIndex(), 0) << "the selector holds exactly one entry";

    ASSERT_TRUE(QDir(expected).removeRecursively());
    // The call comes before the existence check because it is what makes the removed folder again.
    EXPECT_EQ(page.saveDirectory(), expected);
    EXPECT_TRUE(QDir(expected).exists());
}

TEST(DevicePageFolder, AFolderThatCannotBeMadeIsLoggedAndStillReturned)
{
    // The documents folder lies below a path that the next lines turn into a plain file, so no
    // folder can be created there.
    settingstest::TempHome home("blocked/docs");
    QFile blocker(home.path("blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    // Has to exist before the call below to catch the message it logs.
    settingstest::MessageLog log;
    const QString expected = home.path("blocked/docs/Oskora");
    // The path is returned even though the folder is missing, so a caller cannot take the result
    // as proof that it exists.
    EXPECT_EQ(defaultSaveDirectory(), expected);
    EXPECT_FALSE(QDir(expected).exists());
    EXPECT_TRUE(log.contains("cannot create the folder " + expected)) << log.lines().join('\n').toStdString();
}

} // namespace
