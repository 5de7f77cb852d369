// The compiled-in icons: every ":/icons/..." name the program's sources use loads, every
// picture in the set draws something, state variants differ visibly, and a page of all of
// them on the panels' grey is kept for review.

#include "GuiTest.h"

#include <QDirIterator>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>
#include <QSet>
#include <QSvgRenderer>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Full resource paths such as ":/icons/grid.svg", taken from the top level of the directory only,
// as no recursion flag is set. The iterator promises no order, so the list is sorted to keep
// failure messages and the review page's cells in the same order on each run.
QStringList resourceIcons()
{
    QStringList names;
    QDirIterator it(":/icons", QDir::Files);
    while (it.hasNext())
        names << it.next();
    names.sort();
    return names;
}

// The picture drawn at size on a transparent image, or a null image when it does not load.
QImage render(const QString& path, const QSize& size = QSize(64, 64))
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds arbitrary memory, so without this fill leftover bytes could count as
    // drawn pixels or as a difference between two pictures.
    image.fill(Qt::transparent);
    if (path.endsWith(".svg", Qt::CaseInsensitive)) {
        QSvgRenderer renderer(path);
        // A null image is the sign of failure that the tests look for with isNull(); a blank
        // picture is a different case and comes back as a valid, transparent image.
        if (!renderer.isValid())
            return QImage();
        QPainter painter(&image);
        // With no target rectangle the picture is stretched over the whole image, so its
        // proportions are lost. That does not matter for counting or comparing pixels, but the
        // review page has to draw SVGs itself.
        renderer.render(&painter);
    } else {
        const QPixmap pixmap(path);
        if (pixmap.isNull())
            return QImage();
        QPainter painter(&image);
        // Scales to the target as well: a 16 x 16 PNG drawn at 64 x 64 turns each source pixel
        // into a 4 x 4 block.
        painter.drawPixmap(image.rect(), pixmap);
    }
    return image;
}

// Mean per-channel difference of two renderings over a dark background, 0..255.
double difference(const QImage& a, const QImage& b)
{
    // Flattens a picture onto an opaque background, so a transparent pixel compares as the colour
    // a user would see behind it.
    auto over = [](const QImage& img) {
        QImage out(img.size(), QImage::Format_RGB32);
        out.fill(QColor("#34383C"));
        // The temporary painter is destroyed at the end of this statement, so painting has
        // finished before out is returned.
        QPainter(&out).drawImage(0, 0, img);
        return out;
    };
    // Both images must be non-null and of the same size, because the loops take their bounds from
    // the first one and read the second at the same coordinates.
    const QImage x = over(a), y = over(b);
    double sum = 0;
    for (int j = 0; j < x.height(); ++j)
        for (int i = 0; i < x.width(); ++i) {
            const QColor p = x.pixelColor(i, j), q = y.pixelColor(i, j);
            sum += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue());
        }
    // Three channels per pixel: at 64 x 64 the sum is divided by 12288. Two pictures that differ
    // by 64 in each channel on 256 of the 4096 pixels give 256 * 192 / 12288 = 4.0.
    return sum / (3.0 * x.width() * x.height());
}

// Counts pixels with any opacity, so faint antialiased edges count too. It relies on the image
// having started out transparent, as render() ensures.
int drawnPixels(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += qAlpha(image.pixel(x, y)) > 0;
    return n;
}

// Searches the sources as plain text, so a literal inside a comment counts as used, while a path
// put together at run time is checked only in the form in which it is written.
TEST(Icons, EveryIconLiteralInTheSourcesLoads)
{
    // Captures what stands between the prefix and the closing quote. At least one character is
    // required, so the bare literal ":/icons/" is not taken for a picture.
    const QRegularExpression literal("\":/icons/([^\"]+)\"");
    QSet<QString> used;
    // A wrong directory gives no files rather than an error. The test would then have nothing to
    // load, which is why some names known to be in use are looked for after the scan.
    QDirIterator it(OSKORA_APP_SOURCE_DIR, {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(file.fileName());
        const QString text = QString::fromUtf8(file.readAll());
        for (auto m = literal.globalMatch(text); m.hasNext();)
            used.insert(":/icons/" + m.next().captured(1));
    }
    // The widget kit's own pictures are among them.
    for (const char* name : {":/icons/switch_normal.svg", ":/icons/switch_close.svg", ":/icons/combox.svg",
             ":/icons/select.png"})
        EXPECT_TRUE(used.contains(name)) << name << " not found in " << OSKORA_APP_SOURCE_DIR;
    // The set holds a path once however many files mention it. EXPECT rather than ASSERT lets one
    // run report all the missing pictures.
    for (const QString& path : used) {
        const QImage image = render(path);
        EXPECT_FALSE(image.isNull()) << qPrintable(path) << " does not load";
    }
}

// Every name the program's windows, panels and dialogs ask for, as they spell it.
TEST(Icons, SetHoldsEveryNameTheProgramUses)
{
    // Resource names must match exactly, including case, so the spellings here have to stay as
    // they are: "loadding.svg" and "loader.svg" are separate entries, as are
    // "recordStop_disable.svg" and "recordStop_disabled.svg".
    const char* const names[] = {
        "PTZ1.svg", "PTZ2.svg", "PTZ3.svg", "audio.svg", "background.svg", "background_normal.svg",
        "beautify.svg", "beautify_normal.svg", "blackboardDetect.svg", "cameraControl.svg",
        "cameracontrol_cancel.svg", "cameracontrol_face.svg", "cameracontrol_hand.svg",
        "cameracontrol_hide.svg", "cameracontrol_mode.svg", "cameracontrol_sound.svg",
        "capture_disabled.svg", "capture_focus.svg", "capture_normal.svg", "capture_pressed.svg",
        "close.svg", "combox.svg", "error.svg", "exit_disabled.svg", "exit_normal.svg",
        "exit_pressed.svg", "face.svg", "facetracking.svg", "facetrackingG.svg",
        "file_disabled.svg", "file_focus.svg", "file_normal.svg", "file_pressed.svg", "gallery.svg",
        "gallery_normal.svg", "gesture_ptz_control.svg", "greenboardDetect.svg", "grid.svg",
        "grid_normal.svg", "handle.svg", "handleclose.svg", "handtracking.svg", "loadding.svg",
        "loader.svg", "mosaic.svg", "mosaic_normal.svg", "no_camera.svg", "no_signal.svg",
        "nocamera.svg", "oskora_logo.png", "recordStop_disable.svg", "recordStop_disabled.svg",
        "recordStop_focus.svg", "recordStop_normal.svg", "recordStop_pressed.svg",
        "record_disabled.svg", "record_focus.svg", "record_normal.svg", "record_pressed.svg",
        "roundtable.svg", "roundtable_normal.svg", "select.png", "selectimage.svg",
        "settingCamera_normal.svg", "settingDevice_normal.svg", "settingImage_normal.svg",
        "setting_disabled.svg", "setting_focus.svg", "setting_normal.svg", "setting_pressed.svg",
        "sound.svg", "soungtracking.svg", "soungtrackingG.svg", "stand.svg", "stand_cancel.svg",
        "standtracking.svg", "standtrackingG.svg", "streamSelect_check.png",
        "streamSelect_normal.png", "switch_close.svg", "switch_normal.svg", "volume1.svg",
        "whiteboardDetect.svg", "whiteboardTracking.svg", "whiteboardTrackingG.svg"
    };
    // Only presence in the listing is checked here; whether the pictures load and draw is left to
    // EveryPictureInTheSetDrawsSomething.
    const QStringList icons = resourceIcons();
    for (const char* name : names)
        EXPECT_TRUE(icons.contains(QString(":/icons/") + name)) << name;
}

TEST(Icons, EveryPictureInTheSetDrawsSomething)
{
    const QStringList icons = resourceIcons();
    // With an empty list the loop would not run and the test would pass without checking a
    // picture.
    ASSERT_FALSE(icons.isEmpty());
    for (const QString& path : icons) {
        if (path.endsWith(".svg")) {
            QSvgRenderer renderer(path);
            ASSERT_TRUE(renderer.isValid()) << qPrintable(path);
            // The review page scales each SVG from its default size, so that size needs a width
            // and a height above zero.
            EXPECT_FALSE(renderer.defaultSize().isEmpty()) << qPrintable(path);
        }
        const QImage image = render(path);
        ASSERT_FALSE(image.isNull()) << qPrintable(path);
        // At least 21 of the 4096 pixels must be touched. One opaque pixel of a 16 x 16 PNG covers
        // only 16 after scaling, so a stray dot is not enough.
        EXPECT_GT(drawnPixels(image), 20) << qPrintable(path) << " is blank";
    }
}

// PNG pictures shown at their own size by QLabel and QIcon.
TEST(Icons, PngPicturesHaveTheirDisplaySize)
{
    const struct {
        const char* path;
        QSize size;
    } cases[] = {
        {":/icons/streamSelect_check.png", {16, 16}},
        {":/icons/streamSelect_normal.png", {16, 16}},
        {":/icons/select.png", {32, 32}},
        {":/icons/oskora_logo.png", {256, 256}},
    };
    // A pixmap that fails to load has size 0 x 0, so a missing file fails this comparison too.
    for (const auto& c : cases)
        EXPECT_EQ(QPixmap(c.path).size(), c.size) << c.path;
}

TEST(Icons, StateVariantsDifferVisibly)
{
    const QStringList states = {"normal", "focus", "pressed", "disabled"};
    QList<QStringList> groups;
    // Each base gives a group of four paths, for example ":/icons/file_normal.svg" to
    // ":/icons/file_disabled.svg".
    for (const char* base : {"setting", "file", "capture", "record", "recordStop"}) {
        QStringList group;
        for (const QString& s : states)
            group << QString(":/icons/%1_%2.svg").arg(base, s);
        groups << group;
    }
    // These sets do not follow the four-state naming, so they are spelled out; exit, for one, has
    // no focus picture here.
    groups << QStringList{":/icons/exit_normal.svg", ":/icons/exit_pressed.svg", ":/icons/exit_disabled.svg"}
           << QStringList{":/icons/switch_normal.svg", ":/icons/switch_close.svg"}
           << QStringList{":/icons/streamSelect_check.png", ":/icons/streamSelect_normal.png"}
           << QStringList{":/icons/whiteboardDetect.svg", ":/icons/blackboardDetect.svg", ":/icons/greenboardDetect.svg"}
           << QStringList{":/icons/facetracking.svg", ":/icons/facetrackingG.svg"};
    // Compares each unordered pair within a group once, so four states make six comparisons.
    // Pictures of different groups are not compared.
    for (const QStringList& group : groups)
        for (int i = 0; i < group.size(); ++i)
            for (int j = i + 1; j < group.size(); ++j)
                EXPECT_GT(difference(render(group[i]), render(group[j])), 4.0)
                    << qPrintable(group[i]) << " and " << qPrintable(group[j]) << " look alike";
}

// The picture is meant for a person to look at; the test itself checks only that the page appears,
// that its background has the right colour and that the image is saved.
TEST(Icons, ReviewPageOfAllIcons)
{
    QWidget page;
    page.setObjectName("page");
    page.setAttribute(Qt::WA_StyledBackground);
    page.setStyleSheet("QWidget#page{background:#34383C;} QLabel{color:#C3C4C5;font-size:10px;}");
    page.setWindowFlag(Qt::FramelessWindowHint);
    auto* grid = new QGridLayout(&page);
    grid->setSpacing(6);
    const QStringList icons = resourceIcons();
    const int columns = 12;
    for (int i = 0; i < icons.size(); ++i) {
        auto* picture = new QLabel(&page);
        const QImage image = render(icons[i], QSize(96, 96));
        // PNGs keep this stretched version; for SVGs it is replaced below by one with the right
        // proportions.
        QPixmap pixmap = QPixmap::fromImage(image);
        if (icons[i].endsWith(".svg")) {
            // Keep each picture's own proportions inside the 96 x 96 cell.
            QSvgRenderer renderer(icons[i]);
            QImage fitted(96, 96, QImage::Format_ARGB32_Premultiplied);
            fitted.fill(Qt::transparent);
            QSizeF s = renderer.defaultSize();
            // A 48 x 24 picture becomes 96 x 48 and is then drawn 24 pixels down, which centres it
            // in the cell.
            s.scale(96, 96, Qt::KeepAspectRatio);
            QPainter painter(&fitted);
            renderer.render(&painter, QRectF(QPointF((96 - s.width()) / 2, (96 - s.height()) / 2), s));
            painter.end();
            pixmap = QPixmap::fromImage(fitted);
        }
        picture->setPixmap(pixmap);
        picture->setAlignment(Qt::AlignCenter);
        // Drops the eight characters of ":/icons/" so that the label shows only the file name.
        auto* name = new QLabel(icons[i].mid(8), &page);
        name->setAlignment(Qt::AlignCenter);
        // Each row of icons takes two grid rows, pictures above names: icon 13 has its picture in
        // row 2 and its name in row 3, both in column 1.
        grid->addWidget(picture, (i / columns) * 2, i % columns);
        grid->addWidget(name, (i / columns) * 2 + 1, i % columns);
    }
    page.move(0, 0);
    ASSERT_TRUE(guitest::showAndWait(&page));
    QTest::qWait(200);
    const QImage shot = guitest::grabOnScreen(&page);
    // This pixel lies in the layout's outer margin, where no label can cover the background.
    EXPECT_TRUE(guitest::sameColor(shot.pixelColor(1, 1), QColor("#34383C")));
    EXPECT_FALSE(guitest::saveImage(shot, "icons").isEmpty());
}

} // namespace
