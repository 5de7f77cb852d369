// The capture overlay and the views' hints at every screen size (registered once per size): the
// bar's buttons neither overlap nor leave the overlay or the screen and their pictures grow and
// shrink with them; every text of the overlay's indicators, clock, toast, date and statistics, of
// the hints, of the password card and of the wrong-code notice shows whole, the cards' texts
// growing with them.

#include "app/layout_check.h"
#include "overlay_fixtures.h"

#include "NoticeDialog.h"
#include "StreamPasswordDialog.h"
#include "SubVideoHintOverlay.h"
#include "UiScale.h"

#include <QFontInfo>
#include <QLabel>
#include <QPushButton>

#include <functional>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QSvgRenderer>

#include <gtest/gtest.h>

namespace {

using namespace overlaytest;

// The width of what differs from the corner's colour, in columns.
int paintedWidth(const QImage& image)
{
    const QColor background = image.pixelColor(0, 0);
    int left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!guitest::sameColor(image.pixelColor(x, y), background, 40)) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    return right < left ? 0 : right - left + 1;
}

TEST(BarLayout, ButtonsFitTheOverlayAndTheirPicturesScaleWithThem)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    OverlayOnView f(testConfig("123456", "654321"), area, QRect(QPoint(0, 0), area.size()));
    QWidget* bar = part(f.overlay.get(), "controlBar");
    ASSERT_NE(bar, nullptr);
    QTest::qWait(300);
    const QString size = QString("%1x%2").arg(area.width()).arg(area.height());
    guitest::saveScreenshot("bar-" + size);

    const QStringList faults = layoutcheck::layoutFaults(bar, layoutcheck::globalRect(f.overlay.get()));
    EXPECT_TRUE(faults.isEmpty()) << size.toStdString() << ":\n  " << faults.join("\n  ").toStdString();

    // The capture picture covers as much of its button at this size as its design does at 1920x1080.
    QWidget* capture = part(f.overlay.get(), "captureButton");
    ASSERT_NE(capture, nullptr);
    QSvgRenderer svg(QStringLiteral(":/icons/capture_normal.svg"));
    ASSERT_TRUE(svg.isValid());
    QImage design(svg.defaultSize(), QImage::Format_ARGB32);
    design.fill(Qt::transparent);
    {
        QPainter painter(&design);
        svg.render(&painter);
    }
    // Both measured over what the screen shows around the picture.
    const QImage onScreen = guitest::grabOnScreen(capture);
    QImage onBackground(design.size(), QImage::Format_RGB32);
    onBackground.fill(onScreen.pixelColor(0, 0));
    {
        QPainter painter(&onBackground);
        painter.drawImage(0, 0, design);
    }
    const double expected = paintedWidth(onBackground) * uiScaleFactor();
    const int shown = paintedWidth(onScreen);
    EXPECT_NEAR(shown, expected, 3 + expected * 0.05) << size.toStdString() << ", button " << capture->width();
}

QString screenSize()
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    return QString("%1x%2").arg(area.width()).arg(area.height());
}

void expectWhole(QWidget* root, const QString& what)
{
    const QStringList faults = layoutcheck::layoutFaults(root, layoutcheck::globalRect(root));
    EXPECT_TRUE(faults.isEmpty()) << qPrintable(what) << " at " << qPrintable(screenSize()) << ":\n  "
                                  << faults.join("\n  ").toStdString();
}

TEST(BarLayout, IndicatorClockToastDateAndStatisticsShowTheirWholeText)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    OverlayOnView f(testConfig("123456", "654321"), area, QRect(QPoint(0, 0), area.size()));
    OverlayWidget* o = f.overlay.get();
    o->setShowDataWater(true);
    o->showInfoPanel();
    o->onVideoInfo(0, "0.H265.3840x2160.30.12345KB/S.30.12345KB/S");

    const std::pair<const char*, std::function<bool()>> steps[] = {
        {"record-start",
         [&] {
             QTest::mouseClick(part(o, "recordButton"), Qt::LeftButton);
             // The longest length the program offers, set once the indicator shows.
             o->setRecordParam("/tmp/20260320_140509.mp4", 30);
             return o->recordState() == OverlayWidget::Starting;
         }},
        {"recording",
         [&] {
             return guitest::waitUntil([&] { return o->recordState() == OverlayWidget::Recording; }, 3000);
         }},
        {"photo",
         [&] {
             QTest::mouseClick(part(o, "recordStopButton"), Qt::LeftButton);
             QTest::mouseClick(part(o, "captureButton"), Qt::LeftButton);
             return guitest::waitUntil([&] { return shown(o, "tipLabel"); });
         }},
        {"toast",
         [&] {
             emit o->sigCaptureFinished(false, "/home/user/Documents/Oskora/20260320_140509_123.jpg");
             return shown(o, "toast");
         }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.first);
        ASSERT_TRUE(step.second());
        QTest::qWait(300);
        guitest::saveScreenshot(QString("overlay-%1-%2").arg(step.first, screenSize()));
        expectWhole(o, step.first);
    }
}

// The hint over each view, in each state the program puts it in: the main view's while a
// camera opens, is missing or failed; the sub-stream views' without a picture.
TEST(BarLayout, HintsShowTheirWholeText)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget stage;
    stage.setWindowFlag(Qt::FramelessWindowHint);
    stage.setStyleSheet("background:#2E8B57;");
    stage.setGeometry(area);
    auto* hint = new SubVideoHintOverlay(&stage);
    ASSERT_TRUE(guitest::showAndWait(&stage));

    const struct {
        const char* name;
        QSize view;
        bool loading;
        QString text;
    } states[] = {
        {"opening", area.size(), true, QString::fromUtf8("开启设备中...")},
        {"no-camera", area.size(), true, QString::fromUtf8("没有检查到设备，请重新连接...")},
        {"failed", area.size(), false, QString::fromUtf8("打开设备失败")},
        {"view1", QSize(uiScaled(700), uiScaled(400)), false, QString()},
        {"view2", QSize(uiScaled(320), uiScaled(180)), false, QString()},
    };
    for (const auto& state : states) {
        SCOPED_TRACE(state.name);
        hint->setGeometry(QRect(QPoint(0, 0), state.view));
        hint->setLoading(state.loading);
        hint->setText(state.text);
        QTest::qWait(200);
        guitest::saveScreenshot(QString("hint-%1-%2").arg(state.name, screenSize()));
        expectWhole(hint, state.name);
    }
}

// The password card and the notice of a wrong code: whole texts, grown with the UI as the cards.
TEST(BarLayout, PasswordCardAndNoticeShowTheirWholeTextAtTheUiScale)
{
    QWidget owner;
    StreamPasswordDialog card(&owner, {});
    ASSERT_TRUE(guitest::showAndWait(&card));
    QTest::qWait(200);
    guitest::saveScreenshot("password-card-" + screenSize());
    expectWhole(&card, "password card");
    EXPECT_GE(card.width(), uiScaled(815));
    for (QWidget* w : card.findChildren<QWidget*>()) {
        auto* label = qobject_cast<QLabel*>(w);
        auto* button = qobject_cast<QPushButton*>(w);
        if (!label && !button)
            continue;
        w->ensurePolished();
        // 20 px at 1920x1080.
        EXPECT_NEAR(QFontInfo(w->font()).pixelSize(), 20 * uiScaleFactor(), 1.5) << qPrintable(layoutcheck::describe(w));
    }
    card.reject();

    NoticeDialog notice("提示", "密码错误，当前不支持多流", &owner);
    ASSERT_TRUE(guitest::showAndWait(&notice));
    QTest::qWait(200);
    guitest::saveScreenshot("notice-" + screenSize());
    expectWhole(&notice, "notice");
}

} // namespace
