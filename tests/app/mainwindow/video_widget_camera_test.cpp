// One VideoWidget in a test window shows the virtual camera's moving picture through the real
// presenter, model and libraries, read back from the X server; the picture follows the view
// when it grows.

#include "GuiTest.h"
#include "VideoWidget.h"

#include <QTest>

#include <gtest/gtest.h>

#include <atomic>

namespace {

// The part of the image brighter than black (any channel above 40).
QRect litBox(const QImage& image, double* litShare = nullptr)
{
    QRect box;
    long lit = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::max({c.red(), c.green(), c.blue()}) > 40) {
                box |= QRect(x, y, 1, 1);
                ++lit;
            }
        }
    }
    if (litShare)
        *litShare = image.isNull() ? 0.0 : double(lit) / (double(image.width()) * image.height());
    return box;
}

// Pixels that differ by more than 24 in some channel.
long changedPixels(const QImage& a, const QImage& b)
{
    long changed = 0;
    if (a.size() != b.size())
        return -1;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y);
            const QColor q = b.pixelColor(x, y);
            if (std::abs(p.red() - q.red()) > 24 || std::abs(p.green() - q.green()) > 24 ||
                std::abs(p.blue() - q.blue()) > 24)
                ++changed;
        }
    }
    return changed;
}

TEST(VideoWidgetCamera, ShowsTheMovingPictureAndFollowsTheViewsSize)
{
    QWidget window;
    window.setObjectName("window");
    window.setAttribute(Qt::WA_StyledBackground);
    window.setStyleSheet("QWidget#window{background:#000000;}");
    window.setWindowFlag(Qt::FramelessWindowHint);
    window.setGeometry(40, 40, 880, 520);
    auto* view = new VideoWidget(0, &window);
    view->setGeometry(10, 10, 640, 360);
    ASSERT_TRUE(guitest::showAndWait(&window));

    std::atomic<int> ready{0};
    QObject::connect(view, &VideoWidget::sigVideoReady, view, [&] { ++ready; }, Qt::DirectConnection);
    QList<int> states;
    QObject::connect(view, &VideoWidget::sigCameraState, &window, [&](int s) { states << s; },
                     Qt::QueuedConnection);
    view->startPreviewAsync();
    ASSERT_TRUE(guitest::waitUntil([&] { return ready.load() == 1; }, 60000));
    EXPECT_TRUE(guitest::waitUntil([&] { return states == QList<int>{2}; }));

    double share = 0.0;
    ASSERT_TRUE(guitest::waitUntil([&] {
        litBox(guitest::grabOnScreen(view), &share);
        return share > 0.2;
    }, 30000)) << "the view stays black; lit share " << share;
    // The camera's picture loops every half second: compare at offsets within the loop.
    const QImage first = guitest::grabOnScreen(view);
    QImage second;
    long changed = 0;
    for (int step = 0; step < 6 && changed <= 200; ++step) {
        QTest::qWait(110);
        second = guitest::grabOnScreen(view);
        changed = changedPixels(first, second);
    }
    guitest::saveImage(first, "picture-1");
    guitest::saveImage(second, "picture-2");
    double firstShare = 0.0;
    double secondShare = 0.0;
    litBox(first, &firstShare);
    litBox(second, &secondShare);
    EXPECT_GT(firstShare, 0.2);
    EXPECT_GT(secondShare, 0.2);
    EXPECT_GT(changed, 200) << "the picture does not move";

    // The preview started at 640 x 360; the grown view is filled at its new size.
    view->setGeometry(10, 10, 860, 484);
    QRect box;
    EXPECT_TRUE(guitest::waitUntil([&] {
        box = litBox(guitest::grabOnScreen(view));
        return box.width() > 700 || box.height() > 400;
    }, 20000)) << "lit area " << box.width() << "x" << box.height();
    guitest::saveImage(guitest::grabOnScreen(view), "picture-grown");

    delete view;
    EXPECT_EQ(VideoWidget::presenter(), nullptr);
}

} // namespace
