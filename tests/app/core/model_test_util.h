// Shared fixture of the camera model tests: a scripted family camera behind the fakes.
#ifndef OSKORA_TESTS_MODEL_TEST_UTIL_H
#define OSKORA_TESTS_MODEL_TEST_UTIL_H

#include "fake_libs.h"

#include <SampleCameraModel.h>
#include <oskora/platform/sys.h>
#include <zunrender.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace modeltest {

// The model needs an application object for its folders.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "camera_model_test";
            static char* argv[] = {name, nullptr};
            app_ = new QCoreApplication(argc, argv);
        }
    }

private:
    QCoreApplication* app_ = nullptr;
};

// The models' output folder: a folder of the test run, never the build tree.
inline QString TestOutputDir()
{
    static QTemporaryDir dir;
    return dir.path();
}

// What the model's callbacks reported.
struct Reports {
    std::mutex mutex;
    // The cameras, the open one's index among them, whether it left.
    struct DeviceChange {
        std::vector<QString> cameras;
        int current = -1;
        bool lost = false;
        bool operator==(const DeviceChange& o) const
        {
            return cameras == o.cameras && current == o.current && lost == o.lost;
        }
    };
    std::vector<DeviceChange> deviceChanges;
    std::vector<std::pair<int, QString>> photos;
    std::vector<int> streamsWithStats;
    std::vector<int> levels;
    std::vector<QString> messages;

    static Reports& Get()
    {
        static Reports r;
        return r;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        deviceChanges.clear();
        photos.clear();
        streamsWithStats.clear();
        levels.clear();
        messages.clear();
    }
    static void OnDeviceChanged(const std::vector<QString>& cameras, int current, bool lost)
    {
        std::lock_guard<std::mutex> lock(Get().mutex);
        Get().deviceChanges.push_back({cameras, current, lost});
    }
    static void OnPhoto(int result, const QString& path)
    {
        std::lock_guard<std::mutex> lock(Get().mutex);
        Get().photos.emplace_back(result, path);
    }
    static void OnStats(int, int stream, const QString&, int, int, double, double)
    {
        std::lock_guard<std::mutex> lock(Get().mutex);
        Get().streamsWithStats.push_back(stream);
    }
    static void OnVolume(int level)
    {
        std::lock_guard<std::mutex> lock(Get().mutex);
        Get().levels.push_back(level);
    }
    static void OnMessage(const QString& text)
    {
        std::lock_guard<std::mutex> lock(Get().mutex);
        Get().messages.push_back(text);
    }
    std::vector<QString> Messages()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return messages;
    }
};

// A camera of the family: three streams, stream 0 offering MJPEG, H.264 and YUY2,
// streams 1 and 2 H.264, every feature, a still pin with MJPEG.
inline void ScriptFamilyCamera(fakes::State& s)
{
    s.cameras = {{"Conference Cam", true, 0x2bdf, 0x0101}};
    s.streamCount = 3;
    s.streamFormats[0] = {{1, {{640, 480, {30, 15}}, {1280, 720, {30}}}},
                          {3, {{1920, 1080, {30, 25}}}},
                          {2, {{320, 240, {30}}}}};
    s.streamFormats[1] = {{3, {{640, 360, {30}}}}};
    s.streamFormats[2] = {{3, {{320, 180, {15}}}}};
    for (int id = 0; id <= 25; ++id)
        s.euSupported.insert(id);
    s.stillSupported = 1;
    s.stillFormats = {{1, {{1920, 1080, {30}}}}, {2, {{640, 480, {5}}}}};
    s.audioDevices = {{"Mic A"}, {"Mic B"}};
}

class ModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fakes::Reset();
        fakes::Script(ScriptFamilyCamera);
        Reports::Get().Clear();
        window_.width = 640;
        window_.height = 480;
        window_.hwnd = 0x1234;
    }

    void TearDown() override
    {
        model_.Uninit();
        EXPECT_EQ(fakes::Violations(), 0);
        for (const std::string& v : fakes::ViolationTexts())
            ADD_FAILURE() << v;
    }

    // Init and open camera 0, then forget the calls so far.
    void Open()
    {
        ASSERT_TRUE(model_.Init());
        ASSERT_TRUE(model_.OpenCamera(0));
        fakes::ClearCalls();
    }

    // Open, select stream 0's media type (by position) and start the preview.
    void Preview(int mediaTypeIndex = 0, int maxStream = 0)
    {
        Open();
        ASSERT_TRUE(model_.SetMaxStreamIndex(maxStream));
        ASSERT_TRUE(model_.SetMediaTypeIndex(0, mediaTypeIndex));
        ASSERT_TRUE(model_.SetResolutionIndex(0, 0));
        ASSERT_TRUE(model_.SetFpsIndex(0, 0));
        std::vector<IWindow*> windows = {&window_, &window_, &window_};
        ASSERT_TRUE(model_.StartPreview(windows));
        fakes::ClearCalls();
    }

    CCameraModel model_{TestOutputDir()};
    IWindow window_{};
};

// The platform's tick count, set by the test while one lives.
class TestClock {
public:
    explicit TestClock(uint32_t start = 1000)
    {
        Now() = start;
        oskora::platform::sys::SetTickSourceForTesting([] { return Now().load(); });
    }
    ~TestClock() { oskora::platform::sys::SetTickSourceForTesting(nullptr); }
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;
    void Advance(uint32_t ms) { Now() += ms; }
    uint32_t Ticks() const { return Now().load(); }

private:
    static std::atomic<uint32_t>& Now()
    {
        static std::atomic<uint32_t> now{1000};
        return now;
    }
};

// Stream 0 H.264 key pictures of 1920 x 1080, one every period ms for span ms (the first at
// once); false when one found no callback.
inline bool H264Frames(TestClock& clock, uint32_t period, uint32_t span)
{
    for (uint32_t t = 0;; t += period) {
        if (!fakes::Frame(0, 0, 0, 3, 1920, 1080, -1, fakes::H264KeyFrame()))
            return false;
        if (t + period > span)
            return true;
        clock.Advance(period);
    }
}

inline std::vector<unsigned char> Bytes(size_t n, unsigned char seed)
{
    std::vector<unsigned char> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<unsigned char>(seed + i * 13);
    return v;
}

} // namespace modeltest

#endif
