#include "dlgkit_test_util.h"

#include "dlgkit/DlgKitAutoLayout.h"

#include <memory>

using dlgkit::CDlgKitAutoLayout;
using dlgkit::win::CRect;
using dlgkit::win::CWnd;

namespace {

constexpr int Pad = CDlgKitAutoLayout::Pad;
constexpr int Ratio = CDlgKitAutoLayout::Ratio;
constexpr int Fixed = CDlgKitAutoLayout::Fixed;

// A dialog (never shown) whose controls are plain child widgets with ids.
class LayoutFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        dlgkit_test::App();
        dialog = std::make_unique<QWidget>();
        dialog->setGeometry(100, 80, 400, 400);
        layout.SetDialogHandle(CWnd::FromHandle(dialog.get()));
    }

    QWidget* AddControl(int id, const CRect& rect)
    {
        auto* control = new QWidget(dialog.get());
        control->setGeometry(rect.ToQRect());
        CWnd::FromHandle(control)->SetDlgCtrlID(id);
        return control;
    }

    static CRect RectOf(const QWidget* control) { return CRect::FromQRect(control->geometry()); }

    std::unique_ptr<QWidget> dialog;
    CDlgKitAutoLayout layout;
};

struct AxisCase {
    int first;
    int second;
    int from0, from1; // the edges at the original size
    int to0, to1;     // after growing 400 -> 600
};

// Every mode pair of one axis: a 400 dialog grown to 600 (ratio 1.5).
const AxisCase kAxisCases[] = {
    {Pad, Pad, 300, 380, 300, 580},
    {Pad, Ratio, 300, 380, 300, 570},
    {Ratio, Pad, 300, 380, 450, 580},
    {Ratio, Ratio, 300, 380, 450, 570},
    {Ratio, Fixed, 300, 380, 450, 530},
    {Fixed, Pad, 300, 380, 500, 580},
    {Fixed, Ratio, 300, 380, 490, 570},
    // Products are truncated, not rounded: 5 * 1.5 = 7.5 -> 7.
    {Ratio, Pad, 5, 395, 7, 595},
    {Pad, Ratio, 5, 395, 5, 593},
    // Pairs without a row leave the axis alone.
    {Pad, Fixed, 300, 380, 300, 380},
    {Fixed, Fixed, 300, 380, 300, 380},
    {3, Pad, 300, 380, 300, 380},
    {Ratio, 3, 300, 380, 300, 380},
};

TEST_F(LayoutFixture, EveryModePairOnBothAxes)
{
    int id = 100;
    layout.InitLayout(400, 400);
    layout.InitLayout(600, 600);
    for (const AxisCase& c : kAxisCases) {
        SCOPED_TRACE(testing::Message() << "modes " << c.first << "," << c.second << " edges " << c.from0 << ".."
                                        << c.from1);
        QWidget* horizontal = AddControl(++id, CRect(c.from0, 100, c.from1, 200));
        layout.SetControlAutoChangeMode(id, c.first, c.second, Fixed, Fixed);
        EXPECT_EQ(RectOf(horizontal), CRect(c.to0, 100, c.to1, 200));

        QWidget* vertical = AddControl(++id, CRect(100, c.from0, 200, c.from1));
        layout.SetControlAutoChangeMode(id, Fixed, Fixed, c.first, c.second);
        EXPECT_EQ(RectOf(vertical), CRect(100, c.to0, 200, c.to1));
    }
}

TEST_F(LayoutFixture, OriginalSizeKeepsControlsApartFromMinimumSize)
{
    layout.InitLayout(400, 400);
    int id = 0;
    for (int first = Pad; first <= Fixed; ++first) {
        for (int second = Pad; second <= Fixed; ++second) {
            QWidget* control = AddControl(++id, CRect(30, 40, 130, 90));
            layout.SetControlAutoChangeMode(id, first, second, first, second);
            EXPECT_EQ(RectOf(control), CRect(30, 40, 130, 90)) << first << "," << second;
        }
    }
    struct {
        CRect from;
        CRect to;
    } const small[] = {
        {CRect(10, 10, 40, 20), CRect(10, 10, 60, 35)},  // 30 x 10 grows right and down
        {CRect(10, 10, 59, 34), CRect(10, 10, 60, 35)},  // 49 x 24 is raised
        {CRect(10, 10, 60, 35), CRect(10, 10, 60, 35)},  // 50 x 25 is kept
    };
    for (const auto& s : small) {
        QWidget* control = AddControl(++id, s.from);
        layout.SetControlAutoChangeMode(id, Pad, Pad, Pad, Pad);
        EXPECT_EQ(RectOf(control), s.to);
    }
}

TEST_F(LayoutFixture, ZeroSizesAndLayoutBeforeInit)
{
    // Before any InitLayout sizes and ratios are 0: Pad stays, Ratio collapses to the left edge.
    QWidget* padded = AddControl(1, CRect(300, 100, 380, 200));
    QWidget* scaled = AddControl(2, CRect(300, 100, 380, 200));
    layout.SetControlAutoChangeMode(1, Pad, Pad, Pad, Pad);
    layout.SetControlAutoChangeMode(2, Ratio, Ratio, Fixed, Fixed);
    EXPECT_EQ(RectOf(padded), CRect(300, 100, 380, 200));
    EXPECT_EQ(RectOf(scaled), CRect(0, 100, 50, 200));

    // A minimised (0 x 0) first size does not fix the original; the next one does.
    CDlgKitAutoLayout fresh;
    fresh.SetDialogHandle(CWnd::FromHandle(dialog.get()));
    QWidget* control = AddControl(3, CRect(300, 100, 380, 200));
    fresh.InitLayout(0, 0);
    fresh.InitLayout(400, 400);
    fresh.InitLayout(600, 600);
    fresh.SetControlAutoChangeMode(3, Ratio, Ratio, Pad, Pad);
    EXPECT_EQ(RectOf(control), CRect(450, 100, 570, 400));

    // Width 0 with a height fixes an original width of 0: the horizontal ratio stays 0.
    CDlgKitAutoLayout narrow;
    narrow.SetDialogHandle(CWnd::FromHandle(dialog.get()));
    QWidget* wide = AddControl(4, CRect(300, 100, 380, 200));
    narrow.InitLayout(0, 400);
    narrow.InitLayout(600, 400);
    narrow.SetControlAutoChangeMode(4, Ratio, Ratio, Pad, Pad);
    EXPECT_EQ(RectOf(wide), CRect(0, 100, 600, 200));
}

TEST_F(LayoutFixture, OriginalRectIsTakenOnceAndReplacedOnlyOnRequest)
{
    QWidget* control = AddControl(7, CRect(300, 100, 380, 200));
    layout.InitLayout(400, 400);
    layout.InitLayout(600, 400);
    layout.SetControlAutoChangeMode(7, Pad, Pad, Pad, Pad);
    EXPECT_EQ(RectOf(control), CRect(300, 100, 580, 200));
    layout.SetControlAutoChangeMode(7, Pad, Pad, Pad, Pad); // no accumulation
    EXPECT_EQ(RectOf(control), CRect(300, 100, 580, 200));

    // The host moving the control does not change where layouts start from.
    control->setGeometry(10, 10, 60, 60);
    layout.SetControlAutoChangeMode(7, Ratio, Fixed, Pad, Pad);
    EXPECT_EQ(RectOf(control), CRect(450, 100, 530, 200));

    // A copy carries the stored rectangles.
    CDlgKitAutoLayout copy(layout);
    control->setGeometry(10, 10, 60, 60);
    copy.SetControlAutoChangeMode(7, Pad, Pad, Pad, Pad);
    EXPECT_EQ(RectOf(control), CRect(300, 100, 580, 200));

    layout.UpateControlOriginalRect(CWnd::FromHandle(control), CRect(20, 30, 120, 80));
    layout.UpateControlOriginalRect(nullptr, CRect(1, 1, 2, 2));
    layout.SetControlAutoChangeMode(7, Pad, Pad, Pad, Pad);
    EXPECT_EQ(RectOf(control), CRect(20, 30, 320, 80));
    // The copy still has its own.
    copy.SetControlAutoChangeMode(7, Ratio, Ratio, Pad, Pad);
    EXPECT_EQ(RectOf(control), CRect(450, 100, 570, 200));
}

TEST_F(LayoutFixture, DisabledMissingAndUnsetAreIgnored)
{
    QWidget* control = AddControl(9, CRect(300, 100, 380, 200));
    layout.InitLayout(400, 400);
    layout.InitLayout(600, 600);
    layout.SetAutoLayoutEnable(false);
    layout.SetControlAutoChangeMode(9, Pad, Pad, Pad, Pad);
    EXPECT_EQ(RectOf(control), CRect(300, 100, 380, 200));

    layout.SetAutoLayoutEnable(true);
    layout.SetControlAutoChangeMode(9, Pad, Pad, Pad, Pad);
    EXPECT_EQ(RectOf(control), CRect(300, 100, 580, 400));

    layout.SetControlAutoChangeMode(12345, Pad, Pad, Pad, Pad); // no such control

    // Only direct children are the dialog's controls.
    QWidget* grandchild = new QWidget(control);
    grandchild->setGeometry(0, 0, 10, 10);
    CWnd::FromHandle(grandchild)->SetDlgCtrlID(10);
    layout.SetControlAutoChangeMode(10, Ratio, Ratio, Ratio, Ratio);
    EXPECT_EQ(RectOf(grandchild), CRect(0, 0, 10, 10));

    CDlgKitAutoLayout unset;
    unset.InitLayout(400, 400);
    unset.SetControlAutoChangeMode(9, Ratio, Ratio, Ratio, Ratio);
    EXPECT_EQ(RectOf(control), CRect(300, 100, 580, 400));
}

// A dialog that lays out from its size handler, resized through Qt.
class AnchoredDialog : public CWnd {
public:
    CDlgKitAutoLayout layout;

protected:
    void OnSize(dlgkit::win::UINT type, int cx, int cy) override
    {
        CWnd::OnSize(type, cx, cy);
        layout.InitLayout(cx, cy);
        layout.SetControlAutoChangeMode(1, Ratio, Ratio, Fixed, Pad);
    }
};

TEST_F(LayoutFixture, SizeHandlerFollowsResizesWithoutDrift)
{
    QWidget* control = AddControl(1, CRect(100, 100, 233, 300));
    AnchoredDialog handler;
    ASSERT_TRUE(handler.Attach(dialog.get()));
    handler.layout.SetDialogHandle(&handler);
    dialog->show(); // the first size message fixes the original size
    ASSERT_EQ(dialog->size(), QSize(400, 400));

    for (const QSize size : {QSize(611, 437), QSize(397, 283), QSize(523, 519), QSize(400, 400)})
        dialog->resize(size);
    EXPECT_EQ(RectOf(control), CRect(100, 100, 233, 300));

    dialog->resize(600, 500);
    EXPECT_EQ(RectOf(control), CRect(150, 200, 350, 400));
    handler.Detach();
}

} // namespace
