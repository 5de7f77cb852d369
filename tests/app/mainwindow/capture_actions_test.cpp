// File names of photos and recordings, the photo watch over a real folder (inotify) and the
// feature icon codes of the AI feature states.

#include "AiFeatureIcons.h"
#include "CaptureNaming.h"
#include "GuiTest.h"
#include "PhotoWatch.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

TEST(CaptureNaming, NamesFromTheLocalTimeWithASuffixForTakenNames)
{
    struct Case {
        QDateTime when;
        QString dir;
        QString suffix;
        QSet<QString> taken;
        QString expected;
    };
    const QDateTime newYearsEve(QDate(2026, 12, 31), QTime(23, 59, 59));
    const QDateTime spring(QDate(2026, 3, 20), QTime(14, 5, 9));
    const QDateTime morning(QDate(2027, 1, 2), QTime(3, 4, 5));
    const Case cases[] = {
        {newYearsEve, "/home/u/Documents/Oskora", ".mp4", {}, "/home/u/Documents/Oskora/20261231_235959.mp4"},
        {spring, "/home/u/Documents/Oskora", ".jpg", {}, "/home/u/Documents/Oskora/20260320_140509.jpg"},
        {morning, "/out", ".jpg", {}, "/out/20270102_030405.jpg"},
        {morning, "/out/", ".jpg", {}, "/out/20270102_030405.jpg"},
        // the other kind's file of the same second is no conflict
        {morning, "/out", ".mp4", {"/out/20270102_030405.jpg"}, "/out/20270102_030405.mp4"},
        {morning, "/out", ".jpg", {"/out/20270102_030405.jpg"}, "/out/20270102_030405_1.jpg"},
        {morning, "/out", ".jpg", {"/out/20270102_030405.jpg", "/out/20270102_030405_1.jpg"},
         "/out/20270102_030405_2.jpg"},
        // a gap is reused: each name is asked in turn
        {morning, "/out", ".mp4", {"/out/20270102_030405.mp4", "/out/20270102_030405_2.mp4"},
         "/out/20270102_030405_1.mp4"},
    };
    for (const Case& c : cases) {
        const QString path = capturenaming::filePath(c.dir, c.when, c.suffix,
                                                     [&](const QString& p) { return c.taken.contains(p); });
        EXPECT_EQ(path.toStdString(), c.expected.toStdString());
        EXPECT_EQ(capturenaming::timeOf(path), c.when) << path.toStdString();
    }
}

TEST(CaptureNaming, OtherNamesGiveNoTime)
{
    for (const char* path : {"/out/photo.jpg", "/out/20270102_0304.jpg", "/out/20270102_030405x.jpg",
             "/out/20270102_030405_.jpg", "/out/20271302_030405.jpg", ""})
        EXPECT_FALSE(capturenaming::timeOf(path).isValid()) << path;
}

struct Report {
    bool ok = false;
    QString path;
    qint64 atMs = -1;
};

// A watch over a fresh folder with its reports and their times since the start.
class PhotoWatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        photo = QDir(dir.path()).filePath("20270102_030405.jpg");
    }
    void arm(const QString& folder)
    {
        clock.start();
        watch = new PhotoWatch(folder, photo, 2000, [this] { cancelAt.push_back(clock.elapsed()); if (cancel) cancel(); },
                               &owner);
        QObject::connect(watch, &PhotoWatch::finished, &owner,
                         [this](bool ok, const QString& path) { reports.push_back({ok, path, clock.elapsed()}); });
    }
    static void writeFileAt(const QString& path, int ms)
    {
        QTimer::singleShot(ms, [path] {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("jpeg");
        });
    }

    QTemporaryDir dir;
    QString photo;
    QObject owner;
    QPointer<PhotoWatch> watch;
    QElapsedTimer clock;
    std::vector<Report> reports;
    // What the photo's cancel does, and when it was called.
    std::function<void()> cancel;
    std::vector<qint64> cancelAt;
};

TEST_F(PhotoWatchTest, AFileWrittenAt100msIsASuccessReportedOnce)
{
    arm(dir.path());
    writeFileAt(photo, 100);
    ASSERT_TRUE(guitest::waitUntil([&] { return !reports.empty(); }, 3000));
    EXPECT_TRUE(reports[0].ok);
    EXPECT_EQ(reports[0].path, photo);
    EXPECT_LT(reports[0].atMs, 1500);
    // Later changes and the end of the time report nothing more; the watch is gone, and a
    // photo on disk is never cancelled.
    writeFileAt(QDir(dir.path()).filePath("other.jpg"), 0);
    QTest::qWait(2300);
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_TRUE(watch.isNull());
    EXPECT_TRUE(cancelAt.empty());
}

TEST_F(PhotoWatchTest, AFileWrittenAt2500msIsAFailureAt2000msAndNothingAfter)
{
    arm(dir.path());
    writeFileAt(photo, 2500);
    ASSERT_TRUE(guitest::waitUntil([&] { return !reports.empty(); }, 4000));
    EXPECT_FALSE(reports[0].ok);
    EXPECT_EQ(reports[0].path, photo);
    EXPECT_GE(reports[0].atMs, 1950);
    EXPECT_LT(reports[0].atMs, 2450);
    QTest::qWait(1000);
    ASSERT_TRUE(QFile::exists(photo));
    EXPECT_EQ(reports.size(), 1u);
}

// At the end of the time the request is cancelled first; what is on disk after the cancel
// decides, so a photo placed by the writer just before the cancel is a success, and one the
// cancel kept from its name a failure.
TEST_F(PhotoWatchTest, TheTimeoutCancelsTheRequestThenReportsWhatIsOnDisk)
{
    for (const bool placedBeforeCancel : {true, false}) {
        SCOPED_TRACE(placedBeforeCancel ? "placed before the cancel" : "kept from its name");
        reports.clear();
        cancelAt.clear();
        QFile::remove(photo);
        // The folder is not watched, so only the timeout can report.
        cancel = [this, placedBeforeCancel] {
            if (!placedBeforeCancel)
                return;
            QFile f(photo);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("jpeg");
        };
        arm(QDir(dir.path()).filePath("unwatched"));
        ASSERT_TRUE(guitest::waitUntil([&] { return !reports.empty(); }, 4000));
        ASSERT_EQ(cancelAt.size(), 1u);
        EXPECT_GE(cancelAt[0], 1950);
        EXPECT_EQ(reports[0].ok, placedBeforeCancel);
        EXPECT_EQ(reports[0].path, photo);
    }
}

TEST_F(PhotoWatchTest, AnotherFileInTheFolderDoesNotEndTheWatch)
{
    arm(dir.path());
    writeFileAt(QDir(dir.path()).filePath("someone-else.txt"), 50);
    writeFileAt(photo, 600);
    ASSERT_TRUE(guitest::waitUntil([&] { return !reports.empty(); }, 3000));
    EXPECT_TRUE(reports[0].ok);
    EXPECT_GE(reports[0].atMs, 550);
}

TEST_F(PhotoWatchTest, AFolderThatCannotBeWatchedFailsAfterTheTimeout)
{
    arm(QDir(dir.path()).filePath("gone"));
    ASSERT_TRUE(guitest::waitUntil([&] { return !reports.empty(); }, 4000));
    EXPECT_FALSE(reports[0].ok);
    EXPECT_GE(reports[0].atMs, 1950);
}

using aiicons::Feature;

TEST(AiFeatureIcons, CodesForReportsAndChoices)
{
    const std::optional<int> none;
    struct Case {
        Feature feature;
        int value;
        bool faceTracking;
        std::optional<int> report;
        std::optional<int> choice;
    };
    const Case cases[] = {
        {Feature::HandGesture, 0, false, none, 0},
        {Feature::HandGesture, 1, false, 1, 1},
        {Feature::HandGesture, 17, false, 17, 17},
        {Feature::HandGesture, 18, false, none, none},
        {Feature::HandGesture, -1, false, none, none},
        {Feature::Canvas, 0, false, none, none},
        {Feature::Canvas, 1, false, 101, 101},
        {Feature::Canvas, 3, false, 103, 103},
        {Feature::Canvas, 4, false, none, none},
        {Feature::Mosaic, 0, false, none, 0},
        {Feature::Mosaic, 1, false, 201, 201},
        {Feature::Mosaic, 5, false, none, none},
        {Feature::Sub1Ai, 0, false, none, 0},
        {Feature::Sub1Ai, 1, false, 301, 301},
        {Feature::Sub1Ai, 2, false, 302, 302},
        {Feature::Sub1Ai, 3, false, none, none},
        {Feature::FaceTracking, 1, false, 20, 20},
        {Feature::FaceTracking, 0, true, 0, 0},
        {Feature::SoundTracking, 1, true, 30, 30},
        {Feature::SoundTracking, 0, false, 0, 0},
        // sound tracking off leaves the face-tracking icon in place
        {Feature::SoundTracking, 0, true, none, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "feature " << int(c.feature) << " value " << c.value << " face "
                                        << c.faceTracking);
        EXPECT_EQ(aiicons::forReport(c.feature, c.value, c.faceTracking), c.report);
        EXPECT_EQ(aiicons::forChoice(c.feature, c.value), c.choice);
    }
}

} // namespace
