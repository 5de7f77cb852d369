// Camera model: grabs of preview frames, still-pin photos and the photo writer.
#include "model_test_util.h"

#include <PhotoWriter.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>

using namespace modeltest;

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// The header line of djpeg's PNM output ("P6\n<w> <h>\n255"), empty when it fails.
std::string DjpegSize(const QString& path)
{
    const std::string cmd = "djpeg -pnm '" + path.toStdString() + "' 2>/dev/null | head -c 20";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return std::string();
    char buf[32] = {};
    const size_t n = fread(buf, 1, sizeof(buf) - 1, p);
    pclose(p);
    std::string s(buf, n);
    const size_t first = s.find('\n');
    if (s.compare(0, 2, "P6") != 0 || first == std::string::npos)
        return std::string();
    return s.substr(first + 1, s.find('\n', first + 1) - first - 1);
}

// The mean of every channel of the picture djpeg decodes; -1 when it fails.
double DjpegMean(const QString& path)
{
    const std::string cmd = "djpeg -pnm '" + path.toStdString() + "' 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return -1;
    std::string data;
    char buf[65536];
    size_t n = 0;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
        data.append(buf, n);
    pclose(p);
    // "P6\n<w> <h>\n255\n" then the samples.
    size_t start = 0;
    for (int line = 0; line < 3 && start != std::string::npos; ++line) {
        const size_t end = data.find('\n', start);
        start = end == std::string::npos ? end : end + 1;
    }
    if (data.compare(0, 2, "P6") != 0 || start == std::string::npos || start >= data.size())
        return -1;
    double sum = 0;
    for (size_t i = start; i < data.size(); ++i)
        sum += static_cast<unsigned char>(data[i]);
    return sum / double(data.size() - start);
}

using Clock = std::chrono::steady_clock;

// Photos are written on a worker: waits for what it should have done.
template <class Pred>
bool WaitFor(Pred pred, int ms = 10000)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool WaitForFile(const QString& path)
{
    return WaitFor([&] { return QFile::exists(path); });
}

size_t PhotoReports()
{
    std::lock_guard<std::mutex> lock(Reports::Get().mutex);
    return Reports::Get().photos.size();
}

class PhotoTest : public ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        ASSERT_TRUE(dir_.isValid());
    }
    QString Path(const QString& name) const { return dir_.path() + "/" + name; }
    QTemporaryDir dir_;
};

} // namespace

// The camera's JPEG carries video levels (black 16, white 235) under a full-range tag; the
// photo is the decoded picture at the preview's levels (black 0, white 255), as djpeg reads it.
TEST_F(PhotoTest, MjpegGrabHasThePreviewsLevels)
{
    const struct {
        int luma;
        int rgb;
    } levels[] = {{16, 0}, {180, 191}, {235, 255}};
    Preview(0);
    for (const auto& level : levels) {
        SCOPED_TRACE(level.luma);
        std::vector<unsigned char> picture(640 * 480 * 3 / 2, 128);
        std::fill(picture.begin(), picture.begin() + 640 * 480, static_cast<unsigned char>(level.luma));
        fakes::Script([&](fakes::State& s) { s.picture = picture; });
        const QString path = Path(QString::fromUtf8("照片%1.jpg").arg(level.luma));
        model_.GrabFrame(path.toUtf8().constData());
        const auto frame = Bytes(5000, 11);
        EXPECT_TRUE(fakes::Frame(0, 0, 0, 1, 640, 480, -1, frame));
        ASSERT_TRUE(WaitForFile(path));
        EXPECT_EQ(DjpegSize(path), "640 480");
        EXPECT_NEAR(DjpegMean(path), level.rgb, 2.0);
    }
    // Only the photos are left in the folder: no temporary file.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

// A frame the decoder refuses is still a photo: the camera's bytes as they came, once.
TEST_F(PhotoTest, MjpegGrabOfAnUndecodedFrameIsTheFrameAsDelivered)
{
    fakes::Script([](fakes::State& s) { s.decodeLength = 0; });
    Preview(0);
    const QString path = Path("raw.jpg");
    model_.GrabFrame(path.toUtf8().constData());
    const auto frame = Bytes(5000, 11);
    EXPECT_TRUE(fakes::Frame(0, 0, 0, 1, 640, 480, -1, frame));
    ASSERT_TRUE(WaitForFile(path));
    EXPECT_EQ(ReadAll(path), QByteArray(reinterpret_cast<const char*>(frame.data()), 5000));
    EXPECT_TRUE(fakes::Frame(0, 0, 0, 1, 640, 480, -1, Bytes(10, 1)));
    EXPECT_EQ(ReadAll(path).size(), 5000);
}

TEST_F(PhotoTest, TwoGrabsBeforeAFrameGiveOneFileAtTheSecondPath)
{
    Preview(0);
    model_.GrabFrame(Path("first.jpg").toUtf8().constData());
    model_.GrabFrame(Path("second.jpg").toUtf8().constData());
    EXPECT_TRUE(fakes::Frame(0, 0, 0, 1, 640, 480, -1, Bytes(100, 1)));
    EXPECT_TRUE(WaitForFile(Path("second.jpg")));
    EXPECT_FALSE(QFile::exists(Path("first.jpg")));
}

TEST_F(PhotoTest, H264GrabIsAJpegOfTheDecodedPicture)
{
    fakes::Script([](fakes::State& s) { s.picture = {60, 90, 200, 30}; });
    Preview(1);
    const QString path = Path("h264.jpg");
    model_.GrabFrame(path.toUtf8().constData());
    EXPECT_TRUE(fakes::Frame(0, 0, 0, 3, 1920, 1080, 1,
                             fakes::WithTrailer(Bytes(800, 3), 0, 1920, 1080)));
    ASSERT_TRUE(WaitForFile(path));
    EXPECT_EQ(DjpegSize(path), "1920 1080");
    EXPECT_EQ(QFileInfo(path).permissions() & QFileDevice::ReadOther, QFileDevice::ReadOther);
}

namespace {

struct DroppedGrab {
    const char* name;
    int width;
    int height;
    int decodeLength; // -1: the decoder's picture
    bool decodes;
};

} // namespace

TEST_F(PhotoTest, GrabsThatWriteNothing)
{
    const DroppedGrab cases[] = {
        {"decoding fails", 1920, 1080, -1, false},
        {"trailer size differs from the picture", 640, 360, -1, true},
        {"odd width", 3, 2, 9, true},
        {"length differs from w*h*3/2", 1920, 1080, 100, true},
    };
    Preview(1);
    for (const DroppedGrab& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::Script([&](fakes::State& s) {
            s.decodeLength = c.decodeLength;
            s.results["zunconvert_video_decode"] = c.decodes ? 1 : 0;
        });
        const QString path = Path(QString("drop-%1.jpg").arg(&c - cases));
        model_.GrabFrame(path.toUtf8().constData());
        EXPECT_TRUE(fakes::Frame(0, 0, 0, 3, c.width, c.height, 1,
                                 fakes::WithTrailer(Bytes(800, 3), 0, c.width, c.height)));
        EXPECT_FALSE(QFile::exists(path));
        // No request is left pending.
        fakes::Script([](fakes::State& s) {
            s.decodeLength = -1;
            s.results.clear();
        });
        EXPECT_TRUE(fakes::Frame(0, 0, 0, 3, 1920, 1080, 1,
                                 fakes::WithTrailer(Bytes(800, 3), 0, 1920, 1080)));
        EXPECT_FALSE(QFile::exists(path));
    }
    EXPECT_TRUE(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(PhotoTest, GrabPathLimitAndUnwritablePaths)
{
    Preview(0);
    // 261 bytes are accepted whole; 262 record no request.
    QString sub = dir_.path() + "/" + QString(120, 'd');
    ASSERT_TRUE(QDir().mkpath(sub));
    QString p261 = sub + "/";
    p261 += QString(261 - p261.size() - 4, 'f') + ".jpg";
    ASSERT_EQ(p261.toUtf8().size(), 261);
    QString p262 = sub + "/";
    p262 += QString(262 - p262.size() - 4, 'g') + ".jpg";
    ASSERT_EQ(p262.toUtf8().size(), 262);

    model_.GrabFrame(p262.toUtf8().constData());
    EXPECT_TRUE(fakes::Frame(0, 0, 0, 1, 640, 480, -1, Bytes(100, 1)));
    EXPECT_FALSE(QFile::exists(p262));
    model_.GrabFrame(p261.toUtf8().constData());
    EXPECT_TRUE(fakes::Frame(0, 0, 0, 1, 640, 480, -1, Bytes(100, 1)));
    EXPECT_TRUE(WaitForFile(p261));

    const QString cwdErr = QDir::currentPath() + "/error.jpg";
    QFile::remove(cwdErr);
    model_.GrabFrame(Path("missing/x.jpg").toUtf8().constData());
    EXPECT_TRUE(fakes::Frame(0, 0, 0, 1, 640, 480, -1, Bytes(100, 1)));
    // photos are written in order: once a later one is there, this one was tried
    model_.GrabFrame(Path("later.jpg").toUtf8().constData());
    EXPECT_TRUE(fakes::Frame(0, 0, 0, 1, 640, 480, -1, Bytes(100, 1)));
    EXPECT_TRUE(WaitForFile(Path("later.jpg")));
    EXPECT_FALSE(QFile::exists(Path("missing/x.jpg")));
    EXPECT_FALSE(QFile::exists(cwdErr));
}

TEST_F(PhotoTest, StillFrames)
{
    model_.SetPhotoResultCallback(&Reports::OnPhoto);
    Preview(0);
    EXPECT_TRUE(fakes::Frame(0, 1, 0, 2, 640, 480, -1, Bytes(100, 1)));
    // Occupy the names of this second and the next ones: the still must not replace them.
    const QDateTime now = QDateTime::currentDateTime();
    QStringList taken;
    for (int s = 0; s < 5; ++s) {
        const QString name =
            model_.OutputDir() + "/" + now.addSecs(s).toString("yyyyMMdd_HHmmss") + ".jpg";
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("taken");
        taken << name;
    }
    const auto frame = Bytes(3000, 8);
    EXPECT_TRUE(fakes::Frame(0, 1, 0, 1, 1920, 1080, -1, frame));
    EXPECT_TRUE(WaitFor([] { return PhotoReports() >= 2; }));
    ASSERT_EQ(Reports::Get().photos.size(), 2u);
    EXPECT_EQ(Reports::Get().photos[0], std::make_pair(1, QString()));
    EXPECT_EQ(Reports::Get().photos[1].first, 0);
    const QString saved = Reports::Get().photos[1].second;
    EXPECT_TRUE(saved.endsWith("_1.jpg")) << saved.toStdString();
    EXPECT_EQ(ReadAll(saved), QByteArray(reinterpret_cast<const char*>(frame.data()), 3000));
    for (const QString& name : taken) {
        EXPECT_EQ(ReadAll(name), "taken");
        QFile::remove(name);
    }
    QFile::remove(saved);
}

TEST(PhotoWriter, I420ToRgbLimits)
{
    struct Pixel {
        unsigned char y, u, v;
        unsigned char r, g, b;
    };
    const Pixel cases[] = {
        {16, 128, 128, 0, 0, 0},
        {235, 128, 128, 255, 255, 255},
        {255, 0, 255, 255, 225, 20},
        {0, 255, 0, 0, 36, 237},
    };
    for (const Pixel& c : cases) {
        // A 2x2 picture: four Y samples and one U and one V.
        const unsigned char i420[6] = {c.y, c.y, c.y, c.y, c.u, c.v};
        const auto rgb = photo::I420ToRgb(i420, 2, 2);
        ASSERT_EQ(rgb.size(), 12u);
        EXPECT_EQ(rgb[9], c.r) << int(c.y);
        EXPECT_EQ(rgb[10], c.g) << int(c.y);
        EXPECT_EQ(rgb[11], c.b) << int(c.y);
    }
}

TEST(PhotoWriter, WritesNothingWhereTheFolderIsMissing)
{
    const unsigned char data[4] = {1, 2, 3, 4};
    EXPECT_FALSE(photo::WriteReplacing("/nonexistent-oskora/a.jpg", data, 4));
    EXPECT_TRUE(photo::WriteUnique("/nonexistent-oskora/a", ".jpg", data, 4).empty());
    EXPECT_TRUE(photo::EncodeJpeg(nullptr, 2, 2).empty());
}

// With three streams a photo always shows stream 0, whatever stream delivers first.
TEST_F(PhotoTest, ThreeStreamGrabIsServedByStreamZero)
{
    Preview(1, 2);
    const QString path = Path("three.jpg");
    model_.GrabFrame(path.toUtf8().constData());
    EXPECT_TRUE(fakes::Frame(0, 0, 1, 3, 640, 360, 1, fakes::WithTrailer(Bytes(400, 1), 1, 640, 360)));
    EXPECT_TRUE(fakes::Frame(0, 0, 2, 3, 320, 180, 1, fakes::WithTrailer(Bytes(400, 2), 2, 320, 180)));
    EXPECT_FALSE(QFile::exists(path)) << "a sub-stream served the photo";
    EXPECT_TRUE(fakes::Frame(0, 0, 0, 3, 1920, 1080, 1,
                             fakes::WithTrailer(Bytes(800, 3), 0, 1920, 1080)));
    ASSERT_TRUE(WaitForFile(path));
    EXPECT_EQ(DjpegSize(path), "1920 1080");
}

// Chroma that changes every few rows, compared with FFmpeg's own conversion.
TEST(PhotoWriter, I420ToRgbMatchesFfmpeg)
{
    const int w = 64, h = 64;
    std::vector<unsigned char> i420(static_cast<size_t>(w * h * 3 / 2));
    for (int i = 0; i < w * h; ++i)
        i420[static_cast<size_t>(i)] = static_cast<unsigned char>(60 + i % w);
    unsigned char* u = i420.data() + w * h;
    unsigned char* v = u + w * h / 4;
    for (int cy = 0; cy < h / 2; ++cy)
        for (int cx = 0; cx < w / 2; ++cx) {
            const int band = cy / 4;
            u[cy * (w / 2) + cx] = static_cast<unsigned char>(40 + band * 20);
            v[cy * (w / 2) + cx] = static_cast<unsigned char>(220 - band * 18);
        }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString in = dir.path() + "/in.yuv", out = dir.path() + "/out.rgb";
    {
        QFile f(in);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(i420.data()), static_cast<qint64>(i420.size()));
    }
    const std::string cmd = "ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt yuv420p -s 64x64 -i '" +
                            in.toStdString() + "' -f rawvideo -pix_fmt rgb24 '" + out.toStdString() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const QByteArray expected = ReadAll(out);
    ASSERT_EQ(expected.size(), w * h * 3);
    const auto rgb = photo::I420ToRgb(i420.data(), w, h);
    ASSERT_EQ(rgb.size(), static_cast<size_t>(w * h * 3));
    int worst = 0;
    for (size_t i = 0; i < rgb.size(); ++i)
        worst = std::max(worst, std::abs(int(rgb[i]) - int(static_cast<unsigned char>(expected[int(i)]))));
    EXPECT_LE(worst, 3);
}

namespace {

int RefuseLink(const char*, const char*)
{
    errno = EPERM;
    return -1;
}

int NoRenameFlags(const char*, const char*)
{
    errno = EINVAL;
    return -1;
}

// Restores the umask and the file-system calls of the photo writer.
struct WriterConditions {
    mode_t umaskBefore = umask(022);
    photo::PlaceCalls calls = photo::PlaceCallsForTest();
    ~WriterConditions()
    {
        umask(umaskBefore);
        photo::PlaceCallsForTest() = calls;
    }
};

} // namespace

// Photos are made like any file the user saves, never replace a taken name, and leave
// no temporary file, also where the folder has no hard links (FAT, exFAT, network
// folders) or no exclusive rename either.
TEST(PhotoWriter, FilesSystemsAndModes)
{
    struct Row {
        const char* name;
        int (*link)(const char*, const char*);
        int (*renameNoReplace)(const char*, const char*);
        mode_t mask;
    };
    WriterConditions restore;
    const Row rows[] = {
        {"hard links", restore.calls.link, restore.calls.renameNoReplace, 022},
        {"no hard links", &RefuseLink, restore.calls.renameNoReplace, 002},
        {"neither", &RefuseLink, &NoRenameFlags, 077},
    };
    const unsigned char photoBytes[5] = {1, 2, 3, 4, 5};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        photo::PlaceCallsForTest() = {row.link, row.renameNoReplace, restore.calls.sync};
        umask(row.mask);
        const std::string stem = dir.path().toStdString() + "/20240101_120000";
        {
            QFile taken(QString::fromStdString(stem + ".jpg"));
            ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
            taken.write("taken");
        }
        const std::string written = photo::WriteUnique(stem, ".jpg", photoBytes, 5);
        EXPECT_EQ(written, stem + "_1.jpg");
        EXPECT_EQ(ReadAll(QString::fromStdString(stem + ".jpg")), "taken");
        EXPECT_EQ(ReadAll(QString::fromStdString(written)), QByteArray("\x01\x02\x03\x04\x05"));
        const std::string replaced = dir.path().toStdString() + "/grab.jpg";
        EXPECT_TRUE(photo::WriteReplacing(replaced, photoBytes, 5));
        for (const std::string& file : {written, replaced}) {
            struct stat st {};
            ASSERT_EQ(stat(file.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0666 & ~row.mask) << file;
        }
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3)
            << QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
    }
}

namespace {

std::atomic<int> g_stalledSyncs{0};

// A disk that takes two seconds to flush each file.
int StalledSync(int fd)
{
    ++g_stalledSyncs;
    std::this_thread::sleep_for(std::chrono::seconds(2));
    return fsync(fd);
}

} // namespace

// A photo on a stalled disk holds up neither the frames nor a stop of the preview, and its
// file and report still come once the disk answers.
TEST_F(PhotoTest, StalledDiskHoldsUpNoFrameAndNoStop)
{
    WriterConditions restore;
    photo::PlaceCallsForTest().sync = &StalledSync;
    g_stalledSyncs = 0;
    model_.SetPhotoResultCallback(&Reports::OnPhoto);
    Preview(0);
    const QString path = Path("stalled.jpg");
    model_.GrabFrame(path.toUtf8().constData());

    std::atomic<bool> feeding{true};
    std::atomic<long long> slowestMs{0};
    std::thread frames([&] {
        const auto frame = Bytes(2000, 5);
        while (feeding.load()) {
            const auto start = Clock::now();
            fakes::Frame(0, 0, 0, 1, 640, 480, -1, frame);
            const long long ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            if (ms > slowestMs.load())
                slowestMs.store(ms);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    // The photo's flush has begun; frames go on being drawn meanwhile.
    ASSERT_TRUE(WaitFor([] { return g_stalledSyncs.load() > 0; }));
    // A still photo queued behind the grab.
    EXPECT_TRUE(fakes::Frame(0, 1, 0, 1, 1920, 1080, -1, Bytes(3000, 8)));
    const int drawnBefore = fakes::Count("zunrender_render");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_GE(fakes::Count("zunrender_render") - drawnBefore, 10);

    const auto stopStart = Clock::now();
    model_.StopPreview();
    const auto stopMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stopStart).count();
    feeding = false;
    frames.join();
    EXPECT_LT(stopMs, 200);
    EXPECT_LT(slowestMs.load(), 200);
    EXPECT_FALSE(QFile::exists(path)) << "written before its flush ended";

    // Both photos land once the disk answers, the still one reported with its name.
    ASSERT_TRUE(WaitForFile(path));
    EXPECT_EQ(DjpegSize(path), "640 480");
    ASSERT_TRUE(WaitFor([] { return PhotoReports() >= 1; }));
    std::lock_guard<std::mutex> lock(Reports::Get().mutex);
    ASSERT_EQ(Reports::Get().photos.size(), 1u);
    EXPECT_EQ(Reports::Get().photos[0].first, 0);
    EXPECT_EQ(ReadAll(Reports::Get().photos[0].second).size(), 3000);
    QFile::remove(Reports::Get().photos[0].second);
}

// A grab cancelled before its frame, while its file is being flushed, or after it was
// written: once the cancel returns, what is at the path stays so; a cancelled photo never
// appears, not even as a temporary file left in the folder.
TEST_F(PhotoTest, ACancelledGrabNeverAppearsLater)
{
    WriterConditions restore;
    Preview(0);
    const auto frame = Bytes(2000, 5);
    const auto hidden = [&] { return QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden); };

    // Asked for while no frame comes (the camera is away), cancelled, then frames again.
    const QString early = Path("early.jpg");
    model_.GrabFrame(early.toUtf8().constData());
    model_.CancelGrab(early.toUtf8().constData());
    EXPECT_TRUE(fakes::Frame(0, 0, 0, 1, 640, 480, -1, frame));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(QFile::exists(early));

    // Served by a frame, cancelled while the disk flushes it.
    photo::PlaceCallsForTest().sync = &StalledSync;
    g_stalledSyncs = 0;
    const QString flushing = Path("flushing.jpg");
    model_.GrabFrame(flushing.toUtf8().constData());
    EXPECT_TRUE(fakes::Frame(0, 0, 0, 1, 640, 480, -1, frame));
    ASSERT_TRUE(WaitFor([] { return g_stalledSyncs.load() > 0; }));
    model_.CancelGrab(flushing.toUtf8().constData());
    ASSERT_TRUE(WaitFor([&] { return hidden().isEmpty(); })) << hidden().join(' ').toStdString();
    // A second cancel finds nothing to do; it also waits for the writer to let go of the file.
    model_.CancelGrab(flushing.toUtf8().constData());
    EXPECT_FALSE(QFile::exists(flushing));
    photo::PlaceCallsForTest() = restore.calls;

    // Written before the cancel: it stays, and the next grab works as ever.
    const QString written = Path("written.jpg");
    model_.GrabFrame(written.toUtf8().constData());
    EXPECT_TRUE(fakes::Frame(0, 0, 0, 1, 640, 480, -1, frame));
    ASSERT_TRUE(WaitForFile(written));
    model_.CancelGrab(written.toUtf8().constData());
    EXPECT_EQ(DjpegSize(written), "640 480");
    const QString next = Path("next.jpg");
    model_.GrabFrame(next.toUtf8().constData());
    EXPECT_TRUE(fakes::Frame(0, 0, 0, 1, 640, 480, -1, frame));
    ASSERT_TRUE(WaitForFile(next));
    model_.CancelGrab(next.toUtf8().constData());
    EXPECT_EQ(hidden(), QStringList({"next.jpg", "written.jpg"}));
}
