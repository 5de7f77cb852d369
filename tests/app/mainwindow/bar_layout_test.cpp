// The capture overlay's button bar at every screen size (registered once per size): its buttons
// neither overlap nor leave the overlay or the screen, and their pictures grow and shrink with
// them.

#include "app/layout_check.h"
#include "overlay_fixtures.h"

#include "UiScale.h"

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

} // namespace
