/*
 * Draws on plain green windows with CDlgKitWndPainterHelper, then grabs the window and compares
 * single pixels, so green means untouched and another colour means painted. Test images are made
 * on the spot in a temporary directory that belongs to the fixture. The image library's count of
 * active startups is followed as well: a painter takes one on construction and gives it up on
 * destruction or Uninit, and loading a file fails once the count is down to zero.
 */
#include "dlgkit_test_util.h"

#include "dlgkit/DlgKitWndPainterHelper.h"

#include <QFile>

#include <memory>

using dlgkit::CDlgKitWndPainterHelper;
using dlgkit::win::ActiveGraphicsStartups;
using dlgkit::win::CImage;
using dlgkit::win::CWnd;

namespace {

class PainterFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        dlgkit_test::App();
        ASSERT_TRUE(dir.isValid());
    }

    // A shown, plain green window of the given client size.
    std::unique_ptr<QWidget> Window(int width, int height)
    {
        auto window = std::make_unique<QWidget>();
        dlgkit_test::FillBackground(window.get(), Qt::green);
        window->resize(width, height);
        window->show();
        return window;
    }

    QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    // QTemporaryDir deletes the directory and the images in it when the fixture is destroyed.
    QTemporaryDir dir;
};

const QRgb kGreen = qRgb(0, 255, 0);
const QRgb kRed = qRgb(255, 0, 0);

TEST_F(PainterFixture, DrawScalesTheBitmapToA13SquareWithWhiteTransparent)
{
    // 32 x 32: red left half, white right half.
    const QString glyph = Path("glyph.bmp");
    dlgkit_test::MakeImage({"-size", "32x32", "xc:white", "-fill", "red", "-draw", "rectangle 0,0 15,31",
                            "-type", "TrueColor"},
                           "BMP3:" + glyph);
    CImage image;
    ASSERT_TRUE(image.Load(glyph));
    ASSERT_EQ(image.GetWidth(), 32);

    auto window = Window(40, 20);
    CDlgKitWndPainterHelper painter;
    EXPECT_TRUE(painter.Draw(image, CWnd::FromHandle(window.get())));

    // 13 x 13 at (0, (20 - 13) / 2 = 3).
    const QImage shown = dlgkit_test::Grab(window.get());
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 40; ++x) {
            const bool inGlyph = x < 13 && y >= 3 && y < 16;
            // The red half is 16 of 32 columns, which scales to 16 * 13 / 32 = 6.5. Columns 5 to 7
            // lie around that edge, where the colour depends on how the scaling is done, so
            // nothing is required of them.
            if (inGlyph && x <= 4) {
                EXPECT_EQ(shown.pixel(x, y), kRed) << x << "," << y;
            } else if (!inGlyph || x >= 8) {
                // Columns 8 to 12 of the square are white in the bitmap, so the green background
                // has to show through there just as it does outside.
                EXPECT_EQ(shown.pixel(x, y), kGreen) << x << "," << y;
            }
        }
    }

    // Client height below 13: the square starts above the top, (6 - 13) / 2 = -3.
    auto low = Window(40, 6);
    EXPECT_TRUE(painter.Draw(image, CWnd::FromHandle(low.get())));
    const QImage lowShown = dlgkit_test::Grab(low.get());
    // The square covers rows -3 to 9, so the visible rows 0 to 5 lie inside it and both the first
    // and the last are red.
    EXPECT_EQ(lowShown.pixel(0, 0), kRed);
    EXPECT_EQ(lowShown.pixel(0, 5), kRed);
    EXPECT_EQ(lowShown.pixel(12, 0), kGreen);
}

TEST_F(PainterFixture, DrawWithoutBitmapOrWindow)
{
    auto window = Window(40, 20);
    CDlgKitWndPainterHelper painter;
    // An empty image counts as success and leaves the window as it was; a missing window is a
    // failure, as the next checks show.
    EXPECT_TRUE(painter.Draw(CImage(), CWnd::FromHandle(window.get())));
    EXPECT_EQ(dlgkit_test::Grab(window.get()).pixel(5, 10), kGreen);

    EXPECT_FALSE(painter.Draw(CImage(QImage(4, 4, QImage::Format_RGB32)), nullptr));
    // Declared outside the inner block to outlive the widget it is attached to. The end of the
    // widget clears the handle, and the painter then refuses this CWnd as it refuses a null one.
    CWnd gone;
    {
        QWidget widget;
        ASSERT_TRUE(gone.Attach(&widget));
        EXPECT_EQ(gone.Detach(), &widget);
        ASSERT_TRUE(gone.Attach(&widget));
    }
    EXPECT_EQ(gone.GetSafeHwnd(), nullptr);
    EXPECT_FALSE(painter.Draw(CImage(QImage(4, 4, QImage::Format_RGB32)), &gone));
    EXPECT_FALSE(painter.PaintImg(&gone, Path("none.png")));
}

TEST_F(PainterFixture, PaintImgStretchesTheFileOverTheClientArea)
{
    // 2 x 2: red, blue / lime, yellow.
    const QString quad = Path("quad.png");
    dlgkit_test::MakeImage({"-size", "2x2", "xc:red", "-fill", "blue", "-draw", "point 1,0", "-fill", "lime",
                            "-draw", "point 0,1", "-fill", "yellow", "-draw", "point 1,1"},
                           quad);
    auto window = Window(100, 40);
    CDlgKitWndPainterHelper painter;
    ASSERT_TRUE(painter.PaintImg(CWnd::FromHandle(window.get()), quad));

    const QImage shown = dlgkit_test::Grab(window.get());
    // Each source pixel covers 50 x 20 window pixels. The samples sit in the middle of those
    // blocks and in two outer corners, away from the seams at x = 50 and y = 20.
    EXPECT_EQ(shown.pixel(0, 0), kRed);
    EXPECT_EQ(shown.pixel(25, 10), kRed);
    EXPECT_EQ(shown.pixel(75, 10), qRgb(0, 0, 255));
    EXPECT_EQ(shown.pixel(25, 30), qRgb(0, 255, 0));
    EXPECT_EQ(shown.pixel(75, 30), qRgb(255, 255, 0));
    EXPECT_EQ(shown.pixel(99, 39), qRgb(255, 255, 0));

    // What was painted goes with a resize.
    window->resize(120, 40);
    EXPECT_EQ(dlgkit_test::Grab(window.get()).pixel(25, 10), kGreen);
}

TEST_F(PainterFixture, PaintImgRefusesWhatItCannotLoad)
{
    auto window = Window(50, 50);
    CWnd* wnd = CWnd::FromHandle(window.get());
    CDlgKitWndPainterHelper painter;
    EXPECT_FALSE(painter.PaintImg(wnd, Path("missing.png")));
    // The extension is that of an image but the content is not, so the refusal has to come from
    // reading the file.
    QFile text(Path("notes.png"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not an image\n");
    // Closing flushes the buffered text to disk before the painter opens the file.
    text.close();
    EXPECT_FALSE(painter.PaintImg(wnd, text.fileName()));
    EXPECT_EQ(dlgkit_test::Grab(window.get()).pixel(25, 25), kGreen);

    const QString dot = Path("dot.png");
    dlgkit_test::MakeImage({"-size", "1x1", "xc:red"}, dot);
    EXPECT_FALSE(painter.PaintImg(nullptr, dot));

    // Files load only while the image library is started.
    ASSERT_EQ(ActiveGraphicsStartups(), 1);
    painter.Uninit();
    EXPECT_FALSE(painter.PaintImg(wnd, dot));
    painter.Init();
    // Window and file are the same as in the refused call, so the startup is the one thing that
    // changed. The single red pixel is stretched over the whole 50 x 50 area.
    EXPECT_TRUE(painter.PaintImg(wnd, dot));
    EXPECT_EQ(dlgkit_test::Grab(window.get()).pixel(25, 25), kRed);
}

TEST_F(PainterFixture, EveryPainterHoldsOneTokenOfItsOwn)
{
    // Counts are compared with this starting value, so the test does not need the library to be
    // unused when it begins.
    const int base = ActiveGraphicsStartups();
    {
        CDlgKitWndPainterHelper first;
        EXPECT_EQ(ActiveGraphicsStartups(), base + 1);
        first.Init();
        first.Init(); // the old token is released each time
        EXPECT_EQ(ActiveGraphicsStartups(), base + 1);
        {
            // A copy takes a startup of its own instead of sharing the one held by first.
            CDlgKitWndPainterHelper copy(first);
            EXPECT_EQ(ActiveGraphicsStartups(), base + 2);
            CDlgKitWndPainterHelper assigned;
            // assigned already holds a startup from its construction, and the assignment leaves it
            // with exactly one, hence base + 3 and not base + 4. Both objects give theirs back at
            // the end of the block.
            assigned = first;
            EXPECT_EQ(ActiveGraphicsStartups(), base + 3);
        }
        EXPECT_EQ(ActiveGraphicsStartups(), base + 1);
        first.Uninit(); // then the destructor does not shut down again
        EXPECT_EQ(ActiveGraphicsStartups(), base);
        CDlgKitWndPainterHelper other;
        // first holds nothing any more, so this second Uninit must not take away the startup that
        // belongs to other.
        first.Uninit();
        EXPECT_EQ(ActiveGraphicsStartups(), base + 1);
    }
    EXPECT_EQ(ActiveGraphicsStartups(), base);
}

} // namespace
