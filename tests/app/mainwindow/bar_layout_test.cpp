// The capture overlay and the views' hints at every screen size (registered once per size): the
// bar's buttons neither overlap nor leave the overlay or the screen and their pictures grow and
// shrink with them; every text of the overlay's indicators, clock, toast, date and statistics, of
// the hints, of the password card and of the wrong-code notice shows whole, the cards' texts
// growing with them, and the indicators', clock's and toast's texts are drawn at their font's
// design size times the UI scale.

#include "app/layout_check.h"
#include "overlay_fixtures.h"

#include "NoticeDialog.h"
#include "StreamPasswordDialog.h"
#include "SubVideoHintOverlay.h"
#include "UiScale.h"

#include <QFontInfo>
#include <QLabel>
#include <QPushButton>

#include <cmath>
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

// The rows and columns of the light pixels (the white text) in an image of a dark box; the
// view's green, where a corner lets it through, does not count.
QSize inkSize(const QImage& image)
{
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 128 && c.green() > 128 && c.blue() > 128)
                ink |= QRect(x, y, 1, 1);
        }
    return ink.size();
}

// The ink of the label's text drawn white on black in its font at pixelSize, in device pixels.
QSize referenceInk(const QLabel* label, int pixelSize)
{
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    const QFontMetrics metrics(font);
    const qreal ratio = label->devicePixelRatioF();
    const QSize logical(metrics.horizontalAdvance(label->text()) + 2 * metrics.height(), 3 * metrics.height());
    QImage image((QSizeF(logical) * ratio).toSize(), QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRect(QPoint(0, 0), logical), Qt::AlignCenter, label->text());
    }
    return inkSize(image);
}

// The label's font is its design size (at 1920x1080) times the UI scale, and the screen shows its
// text as large as that font draws it.
void expectScaledText(QWidget* overlay, const char* name, int designPx)
{
    auto* label = overlay->findChild<QLabel*>(name);
    ASSERT_NE(label, nullptr) << name;
    ASSERT_TRUE(label->isVisible()) << name;
    const double expected = designPx * uiScaleFactor();
    const QString where = QString("%1 \"%2\" at %3, UI scale %4")
                              .arg(name, label->text(), screenSize())
                              .arg(uiScaleFactor());
    EXPECT_NEAR(QFontInfo(label->font()).pixelSize(), expected, 1.0) << qPrintable(where);

    const QSize reference = referenceInk(label, qRound(expected));
    ASSERT_FALSE(reference.isEmpty()) << qPrintable(where);
    const auto matches = [&](const QSize& ink) {
        return std::abs(ink.width() - reference.width()) <= 2 + reference.width() / 20
            && std::abs(ink.height() - reference.height()) <= 1 + reference.height() / 20;
    };
    // The last look while the label still shows (the record-start tip leaves after a second).
    QSize shown;
    guitest::waitUntil(
        [&] { return !label->isVisible() || matches(shown = inkSize(guitest::grabOnScreen(label))); }, 2000);
    EXPECT_TRUE(matches(shown)) << qPrintable(where) << ": text drawn " << shown.width() << "x" << shown.height()
                                << " px, " << reference.width() << "x" << reference.height() << " at "
                                << qRound(expected) << " px";
}

// Each step shows one of the texts whose font grows and shrinks with the UI: the record-start
// tip, the record clock, the photo tip and a toast.
TEST(BarLayout, IndicatorClockToastDateAndStatisticsShowTheirWholeTextAtTheUiScale)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    OverlayOnView f(testConfig("123456", "654321"), area, QRect(QPoint(0, 0), area.size()));
    OverlayWidget* o = f.overlay.get();
    o->setShowDataWater(true);
    o->showInfoPanel();
    o->onVideoInfo(0, "0.H265.3840x2160.30.12345KB/S.30.12345KB/S");

    const struct {
        const char* name;
        std::function<bool()> run;
        const char* text; // the label whose size is checked
        int designPx;     // its font's pixel size at 1920x1080
    } steps[] = {
        {"record-start",
         [&] {
             QTest::mouseClick(part(o, "recordButton"), Qt::LeftButton);
             // The longest length the program offers, set once the indicator shows.
             o->setRecordParam("/tmp/20260320_140509.mp4", 30);
             return o->recordState() == OverlayWidget::Starting;
         },
         "tipLabel", 14},
        {"recording",
         [&] {
             return guitest::waitUntil([&] { return o->recordState() == OverlayWidget::Recording; }, 3000);
         },
         "recordTimeLabel", 12},
        {"photo",
         [&] {
             QTest::mouseClick(part(o, "recordStopButton"), Qt::LeftButton);
             QTest::mouseClick(part(o, "captureButton"), Qt::LeftButton);
             return guitest::waitUntil([&] { return shown(o, "tipLabel"); });
         },
         "tipLabel", 14},
        {"toast",
         [&] {
             emit o->sigCaptureFinished(false, "/home/user/Documents/Oskora/20260320_140509_123.jpg");
             return shown(o, "toast");
         },
         "toast", 12},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_TRUE(step.run());
        QTest::qWait(300);
        // Checked before the screenshot is saved: the record-start tip shows for one second only.
        expectScaledText(o, step.text, step.designPx);
        expectWhole(o, step.name);
        guitest::saveScreenshot(QString("overlay-%1-%2").arg(step.name, screenSize()));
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
