// SubVideoHintOverlay and VideoStateOverlay: which parts show in each state, the dimmed
// background read from the screen, and clicks that pass through to the widget beneath.

#include "GuiTest.h"
#include "SubVideoHintOverlay.h"
#include "SvgSpinnerWidget.h"
#include "UiScale.h"
#include "VideoStateOverlay.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedLayout>
#include <QSvgWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <map>

// Last: X11's macros.
#include "foreign_fill.h"

namespace {

class HintOverlayTest : public testing::Test {
protected:
    void SetUp() override
    {
        stage.setObjectName("stage");
        stage.setAttribute(Qt::WA_StyledBackground);
        stage.setStyleSheet("QWidget#stage{background:#FFFFFF;}");
        stage.setWindowFlag(Qt::FramelessWindowHint);
        stage.setGeometry(100, 100, 700, 700);
        hint = new SubVideoHintOverlay(&stage);
        hint->setGeometry(stage.rect());
    }

    QWidget* part(const char* name) const { return hint->findChild<QWidget*>(name); }

    QWidget stage;
    SubVideoHintOverlay* hint = nullptr;
};

TEST_F(HintOverlayTest, LoaderAndMessageShowIndependently)
{
    ASSERT_TRUE(guitest::showAndWait(&stage));
    auto* message = hint->findChild<QLabel*>("hintMessage");
    ASSERT_TRUE(message);
    ASSERT_TRUE(part("hintLoader") && part("hintIcon") && part("hintLabel"));
    EXPECT_EQ(hint->findChild<QLabel*>("hintLabel")->text(), QString::fromUtf8("无视频输入"));
    EXPECT_EQ(part("hintIcon")->size(), QSize(uiScaled(60), uiScaled(60)));

    struct Row {
        const char* step;
        std::function<void()> action;
        bool loader;
        bool messageShown;
        QString messageText;
    };
    const Row rows[] = {
        {"fresh", [] {}, false, false, ""},
        {"loading off on a fresh overlay", [&] { hint->setLoading(false); }, false, false, ""},
        {"loading on", [&] { hint->setLoading(true); }, true, false, ""},
        {"a message", [&] { hint->setText(QString::fromUtf8("开启设备中...")); }, true, true,
         QString::fromUtf8("开启设备中...")},
        {"loading off keeps the message", [&] { hint->setLoading(false); }, false, true,
         QString::fromUtf8("开启设备中...")},
        {"an empty text hides the line and keeps its text", [&] { hint->setText(""); }, false, false,
         QString::fromUtf8("开启设备中...")},
        {"a new text", [&] { hint->setText("<b>x</b>"); }, false, true, "<b>x</b>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.step);
        row.action();
        EXPECT_EQ(part("hintLoader")->isVisible(), row.loader);
        EXPECT_EQ(message->isVisible(), row.messageShown);
        EXPECT_EQ(message->text(), row.messageText);
        EXPECT_TRUE(part("hintIcon")->isVisible());
        // "无视频输入" only while no camera is being opened.
        EXPECT_EQ(part("hintLabel")->isVisible(), !row.loader);
    }
    // Outside text is never rich text.
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
}

TEST_F(HintOverlayTest, DimsWhatIsBeneath)
{
    ASSERT_TRUE(guitest::showAndWait(&stage));
    // White beneath black at alpha 90: 255 * (1 - 90/255) = 165.
    EXPECT_TRUE(guitest::waitForPixel(hint, QPoint(10, 10), QColor(165, 165, 165)));
    EXPECT_TRUE(guitest::waitForPixel(hint, QPoint(690, 690), QColor(165, 165, 165)));
}

TEST_F(HintOverlayTest, ClicksReachTheWidgetBeneath)
{
    auto* button = new QPushButton("beneath", &stage);
    button->setGeometry(20, 600, 200, 60);
    hint->raise();
    ASSERT_TRUE(guitest::showAndWait(&stage));
    QSignalSpy clicked(button, &QPushButton::clicked);
    ASSERT_TRUE(guitest::mouseClick(button->mapToGlobal(button->rect().center())));
    EXPECT_TRUE(guitest::waitUntil([&] { return clicked.count() == 1; }));
}

// The label texts of the page the overlay shows.
QStringList pageTexts(VideoStateOverlay* overlay)
{
    auto* stack = qobject_cast<QStackedLayout*>(overlay->layout());
    QStringList texts;
    if (!stack || !stack->currentWidget())
        return texts;
    for (QLabel* label : stack->currentWidget()->findChildren<QLabel*>()) {
        if (!label->text().isEmpty())
            texts << label->text();
    }
    return texts;
}

TEST(VideoStateOverlay, StatesSelectPagesOrHide)
{
    QWidget stage;
    stage.setGeometry(100, 100, 400, 300);
    auto* overlay = new VideoStateOverlay(&stage);
    ASSERT_TRUE(guitest::showAndWait(&stage));
    EXPECT_EQ(overlay->size(), QSize(uiScaled(1920), uiScaled(1080)));
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->currentPage(), 0);
    EXPECT_EQ(pageTexts(overlay), QStringList({QString::fromUtf8("无视频输入"), QString::fromUtf8("开启设备中...")}));
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));

    struct Row {
        int state;
        bool visible;
        int page;
        QStringList texts;
    };
    const Row rows[] = {
        {1, true, 1, {QString::fromUtf8("未检测到摄像头")}},
        {5, true, 1, {QString::fromUtf8("未检测到摄像头")}},
        {-1, true, 1, {QString::fromUtf8("未检测到摄像头")}},
        {4, false, 1, {QString::fromUtf8("未检测到摄像头")}},
        {2, true, 2, {QString::fromUtf8("暂无视频输入")}},
        {3, true, 3, {QString::fromUtf8("视频加载失败")}},
        {0, true, 0, {QString::fromUtf8("无视频输入"), QString::fromUtf8("开启设备中...")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.state);
        overlay->setState(static_cast<VideoStateOverlay::VideoState>(row.state));
        EXPECT_EQ(overlay->isVisible(), row.visible);
        EXPECT_EQ(overlay->currentPage(), row.page);
        EXPECT_EQ(pageTexts(overlay), row.texts);
    }
    // Each icon page shows its picture at 40 x 40.
    const std::map<int, QSize> pictures = {{1, QSize(40, 40)}, {2, QSize(40, 40)}, {3, QSize(40, 40)}};
    for (const auto& picture : pictures) {
        overlay->setState(static_cast<VideoStateOverlay::VideoState>(picture.first));
        auto* stack = qobject_cast<QStackedLayout*>(overlay->layout());
        QSize shown;
        for (QLabel* label : stack->currentWidget()->findChildren<QLabel*>()) {
            const QPixmap pixmap = label->pixmap(Qt::ReturnByValue);
            if (!pixmap.isNull())
                shown = pixmap.size();
        }
        EXPECT_EQ(shown, picture.second) << picture.first;
    }
}

// A native view in a window of its own with the loading hint over it, drawn the way it covers a
// rendered view.
class HintOverRenderedView : public testing::Test {
protected:
    HintOverRenderedView()
    {
        window.setWindowFlag(Qt::FramelessWindowHint);
        window.setGeometry(100, 100, 700, 600);
        view = new QWidget(&window);
        view->setAttribute(Qt::WA_NativeWindow);
        view->setStyleSheet("background:black;");
        view->setGeometry(window.rect());
        hint = new SubVideoHintOverlay(view);
        hint->coverRenderedView();
        hint->setGeometry(view->rect());
        hint->setLoading(true);
    }

    QWidget window;
    QWidget* view = nullptr;
    SubVideoHintOverlay* hint = nullptr;
};

// The loading hint over a native view that another connection keeps filling, as the renderer
// does with the frames of a preview not yet stopped: the screen shows the whole hint, the
// turning loader's repaints included, and nothing of what is drawn beneath it; once hidden, the
// view shows what is drawn.
TEST_F(HintOverRenderedView, FramesDrawnMeanwhileNeverShowThroughTheHint)
{
    hint->setText(QString::fromUtf8("开启设备中..."));
    ASSERT_TRUE(guitest::showAndWait(&window));
    QTest::qWait(200);

    const QColor frame(255, 0, 255);
    ForeignFill renderer(view->winId(), frame);
    ASSERT_TRUE(renderer.ok());
    const auto framePixels = [&] { return fillPixels(guitest::grabOnScreen(view), frame); };
    // A second of frames; the loader repaints itself meanwhile.
    int worst = 0;
    for (int i = 0; i < 30; ++i) {
        renderer.fill(view->size());
        QTest::qWait(33);
        worst = std::max(worst, framePixels());
    }
    guitest::saveScreenshot("hint-over-rendered-view");
    EXPECT_EQ(worst, 0) << "the frames show through the hint";

    hint->hide();
    QTest::qWait(100);
    renderer.fill(view->size());
    EXPECT_GT(framePixels(), view->width() * view->height() / 4 * 9 / 10) << "the frames do not reach the view";
}

// A hidden native hint can be given a size that is not its view's: the X server's late answer
// to an earlier change of its window sets one. Shown, it covers the whole view again, and
// nothing drawn into the view shows beside it.
TEST_F(HintOverRenderedView, ShownAfterAStaleSizeItCoversItsView)
{
    ASSERT_TRUE(guitest::showAndWait(&window));
    hint->hide();
    hint->setGeometry(0, 0, 200, 150);

    const QColor frame(255, 0, 255);
    ForeignFill renderer(view->winId(), frame);
    ASSERT_TRUE(renderer.ok());
    renderer.fill(view->size());
    hint->show();
    EXPECT_TRUE(guitest::waitUntil([&] { return hint->geometry() == view->rect(); }))
        << hint->width() << "x" << hint->height();
    QTest::qWait(200);
    renderer.fill(view->size());
    const int shown = fillPixels(guitest::grabOnScreen(view), frame);
    guitest::saveScreenshot("hint-after-stale-size");
    EXPECT_EQ(shown, 0) << "the view shows beside the hint";
}

} // namespace
