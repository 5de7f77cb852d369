// Asynchronous decoding: the flush rule of the queue, the callback, the rate and
// the release functions.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "ConvertTestUtil.h"
#include "DecoderThread.h"
#include "oskora/platform/sys.h"
#include "zunconvert.h"

using namespace convert_test;
using zunconvert::CDecoderThread;

namespace {

using Clock = std::chrono::steady_clock;

// Holds the worker inside the callback until opened.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    // Guarded by m like entered. Once it is true it stays true, so later callbacks pass straight
    // through the gate.
    bool open = false;
    int entered = 0;
};
// The callback is a plain function without a user pointer, so it reaches the fixture's gate
// through this global. It is dereferenced without a null check and so has to be set before the
// callback can run.
Gate* g_gate = nullptr;

// Counts the entry and signals it before waiting, so that SetUp can tell when the worker is
// parked. The wait releases the mutex, which lets the test thread lock it, and the predicate
// covers spurious wakeups.
void GateCallback(const char*, int, int, int, const char*, int) {
    std::unique_lock<std::mutex> lock(g_gate->m);
    ++g_gate->entered;
    g_gate->cv.notify_all();
    g_gate->cv.wait(lock, [] { return g_gate->open; });
}

// One 4 x 2 YUY2 picture at two bytes per pixel: 4 * 2 * 2 = 16. The byte values all differ, so a
// sample copied from the wrong place shows in the result.
const char kYuy2[16] = {1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 15, 16, 17, 18};

// Builds a start code, a NAL header byte and filler. The first four bytes are written
// unconditionally, so size must be at least 4; with exactly 4 the frame ends after the start code
// and byte4 is ignored.
std::vector<char> NalFrame(unsigned char byte4, size_t size = 12) {
    std::vector<char> f(size, 0x11);
    f[0] = 0;
    f[1] = 0;
    f[2] = 0;
    f[3] = 1;
    if (size > 4) f[4] = static_cast<char>(byte4);
    return f;
}

// A decode thread whose worker is parked inside the callback, so that the queue
// only grows or is flushed by the producer.
class StalledWorker : public ::testing::Test {
protected:
    // The order matters: the gate pointer is set before the callback is registered, and the
    // callback before the first frame is fed, because that frame's callback is what parks the
    // worker.
    void SetUp() override {
        g_gate = &gate;
        zunconvert_asyn_decode_register_callback(GateCallback);
        thread = new CDecoderThread();
        ASSERT_TRUE(thread->SetHandleAndDecode("stalled", 2, kYuy2, 16, 4, 2, 3));
        std::unique_lock<std::mutex> lock(gate.m);
        // Until the worker is inside the callback it could still take frames off the queue and
        // upset the counts. The time limit turns a worker that never gets there into a failure
        // instead of a hang.
        ASSERT_TRUE(gate.cv.wait_for(lock, std::chrono::seconds(20), [this] { return gate.entered == 1; }));
    }
    void TearDown() override {
        {
            // Setting the flag under the mutex keeps it from slipping in between the callback's
            // predicate test and its sleep, where the notification would be lost.
            std::lock_guard<std::mutex> lock(gate.m);
            gate.open = true;
        }
        gate.cv.notify_all();
        // The gate is already open here, so a parked worker can leave the callback. g_gate is
        // cleared only after the delete, since the callback still reads it.
        delete thread;
        zunconvert_asyn_decode_register_callback(nullptr);
        g_gate = nullptr;
    }

    // The 64 x 64 size is nominal: the payload is filler, and these tests look at the queue
    // length, not at pictures.
    bool Push(int mediaType, const std::vector<char>& f) {
        return thread->AsynDecode(mediaType, f.data(), static_cast<int>(f.size()), 64, 64, 3);
    }

    Gate gate;
    CDecoderThread* thread = nullptr;
};

// One row of the flush table: byte4 is read as an H.264 NAL header for media type 3 and as an
// H.265 one for type 4.
struct FlushCase {
    int mediaType;
    unsigned char byte4;
    bool flushes;
};

// Queues 12 plain frames and then the frame of the case. A flushing frame replaces them and leaves
// 1; any other joins them and makes 13. The NAL type is byte & 0x1F for H.264 (0x65 gives 5) and
// (byte >> 1) & 0x3F for H.265 (0x26 gives 19).
TEST_F(StalledWorker, KeyFrameFlushTable) {
    const FlushCase cases[] = {
        {3, 0x65, true},  {3, 0x67, true},  {3, 0x68, true},  {3, 0x25, true},  // types 5, 7, 8, 5
        {3, 0x41, false}, {3, 0x61, false}, {3, 0x06, false}, {3, 0x09, false},
        {4, 0x40, true},  {4, 0x26, true},  {4, 0x02, false}, {4, 0x42, false},  // 32, 19, 1, 33
        {4, 0x28, false}, {4, 0x44, false},                                      // 20, 34
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mediaType) + " byte " + std::to_string(c.byte4));
        // The previous case leaves 1 or 13 frames behind, which would spoil the count of 12 below.
        thread->ClearBuff();
        // Both bytes carry NAL type 1, an ordinary slice: 0x41 & 0x1F = 1 and 0x02 >> 1 = 1.
        // Neither triggers a flush while the queue is being filled.
        const unsigned char plain = c.mediaType == 3 ? 0x41 : 0x02;
        for (int i = 0; i < 12; ++i) ASSERT_TRUE(Push(c.mediaType, NalFrame(plain)));
        EXPECT_EQ(thread->QueuedCount(), 12u);  // no bound of 10 between key frames
        ASSERT_TRUE(Push(c.mediaType, NalFrame(c.byte4)));
        EXPECT_EQ(thread->QueuedCount(), c.flushes ? 1u : 13u);
    }
}

// The 0x65 would flush if it were in the frame, but NalFrame drops it at size 4. With no header
// byte to judge by, the frame is appended, giving 2 rather than 1.
TEST_F(StalledWorker, ShortEncodedFrameIsQueuedWithoutFlush) {
    thread->ClearBuff();
    ASSERT_TRUE(Push(3, NalFrame(0x41)));
    ASSERT_TRUE(Push(3, NalFrame(0x65, 4)));  // byte 4 is not there
    EXPECT_EQ(thread->QueuedCount(), 2u);
}

// Ten raw frames may wait. The eleventh finds the queue full, drops those ten and is queued alone,
// so the count goes from 10 to 1 and not to 11.
TEST_F(StalledWorker, RawQueueBoundOfTen) {
    thread->ClearBuff();
    const std::vector<char> frame(kYuy2, kYuy2 + 16);
    for (int i = 0; i < 9; ++i) ASSERT_TRUE(thread->AsynDecode(2, frame.data(), 16, 4, 2, 3));
    ASSERT_TRUE(thread->AsynDecode(2, frame.data(), 16, 4, 2, 3));
    EXPECT_EQ(thread->QueuedCount(), 10u);
    ASSERT_TRUE(thread->AsynDecode(2, frame.data(), 16, 4, 2, 3));
    EXPECT_EQ(thread->QueuedCount(), 1u);
}

// Past the cap the queue is emptied and the frame that hit the cap is dropped as well, so the
// count is 0 and not 1. From then on slices are discarded until a frame such as 0x67 (type 7)
// arrives; it and the slice after it make 2.
TEST_F(StalledWorker, EncodedQueueHardCapWaitsForKeyFrame) {
    thread->ClearBuff();
    const int cap = CDecoderThread::s_nKeyFrameQueueMaxSize;
    for (int i = 0; i < cap; ++i) ASSERT_TRUE(Push(3, NalFrame(0x41)));
    EXPECT_EQ(thread->QueuedCount(), static_cast<size_t>(cap));
    // True does not mean that the frame was queued: this call and the five in the loop below
    // succeed although their frames are dropped.
    ASSERT_TRUE(Push(3, NalFrame(0x41)));
    EXPECT_EQ(thread->QueuedCount(), 0u);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(Push(3, NalFrame(0x41)));
    EXPECT_EQ(thread->QueuedCount(), 0u);  // frames that need the dropped ones are dropped too
    ASSERT_TRUE(Push(3, NalFrame(0x67)));
    ASSERT_TRUE(Push(3, NalFrame(0x41)));
    EXPECT_EQ(thread->QueuedCount(), 2u);
}

// A refused call returns false and adds nothing, which the count at the end checks for the whole
// list.
TEST_F(StalledWorker, RefusesMissingDataAndBadSizes) {
    thread->ClearBuff();
    const std::vector<char> frame(kYuy2, kYuy2 + 16);
    EXPECT_FALSE(thread->AsynDecode(2, nullptr, 16, 4, 2, 3));
    EXPECT_FALSE(thread->AsynDecode(2, frame.data(), 0, 4, 2, 3));
    EXPECT_FALSE(thread->AsynDecode(2, frame.data(), -1, 4, 2, 3));
    EXPECT_FALSE(thread->AsynDecode(2, frame.data(), 16, 0, 2, 3));
    EXPECT_FALSE(thread->AsynDecode(2, frame.data(), 16, 4, -2, 3));
    // 65536 * 65536 is 2^32, which wraps to 0 in 32 bits, so the size has to be checked without
    // relying on a plain int product.
    EXPECT_FALSE(thread->AsynDecode(3, frame.data(), 16, 65536, 65536, 3));
    EXPECT_FALSE(thread->AsynDecode(9, frame.data(), 16, 4, 2, 3));  // no decoder for the type
    EXPECT_FALSE(thread->AsynDecode(2, frame.data(), 16, 3, 2, 3));  // odd size: Init fails
    EXPECT_EQ(thread->QueuedCount(), 0u);
}

// ---- through the exports ----

struct Received {
    // A copy of the callback's string, so the item does not depend on that pointer after the
    // callback returns.
    std::string handle;
    int width, height, colorSpace, len;
    // Digest of the picture bytes, taken during the callback, so no item refers to the picture
    // buffer later.
    std::string md5;
};

// Filled by the worker threads and read by the test thread; m guards items, and cv is signalled
// after each addition.
struct Collector {
    std::mutex m;
    std::condition_variable cv;
    std::vector<Received> items;
};
Collector* g_collector = nullptr;

// The digest is computed before the lock is taken, so one worker's hashing does not hold up
// another handle's callback.
void CollectCallback(const char* handle, int width, int height, int colorSpace, const char* data, int len) {
    Received r{handle, width, height, colorSpace, len, Md5(reinterpret_cast<const uint8_t*>(data), static_cast<size_t>(len))};
    std::lock_guard<std::mutex> lock(g_collector->m);
    g_collector->items.push_back(r);
    g_collector->cv.notify_all();
}

class AsynExports : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        // Set before the callback is registered, because CollectCallback dereferences it
        // unchecked.
        g_collector = &collector;
        zunconvert_asyn_decode_register_callback(CollectCallback);
    }
    void TearDown() override {
        zunconvert_release_all_decoder();  // also clears the callback
        g_collector = nullptr;
    }
    // Waits for at least count pictures, as more may arrive before this thread wakes. It returns
    // false after 60 seconds.
    bool WaitFor(size_t count) {
        std::unique_lock<std::mutex> lock(collector.m);
        return collector.cv.wait_for(lock, std::chrono::seconds(60), [&] { return collector.items.size() >= count; });
    }

    TempDir dir;
    Collector collector;
};

// The first call for an unknown handle both creates its entry and queues the frame. The 4 x 2
// picture comes out as I420 in 4 * 2 * 3 / 2 = 12 bytes: eight luma samples, then U (2 6) and V (4
// 8) from the upper row.
TEST_F(AsynExports, FirstFrameOfNewHandleIsDecoded) {
    double fps = -1;
    EXPECT_EQ(zunconvert_asyn_decode_get_fps("fresh", &fps), 0);
    // For an unknown handle the output value is left as it was.
    EXPECT_EQ(fps, -1);
    ASSERT_EQ(zunconvert_asyn_decode("fresh", 2, kYuy2, 16, 4, 2, 7), 1);
    ASSERT_TRUE(WaitFor(1));
    // Only one frame was fed and its item is already stored, so the vector no longer changes while
    // this reference is used without the lock.
    const Received& r = collector.items[0];
    EXPECT_EQ(r.handle, "fresh");
    EXPECT_EQ(r.width, 4);
    EXPECT_EQ(r.height, 2);
    EXPECT_EQ(r.colorSpace, 3);
    EXPECT_EQ(r.len, 12);
    const char expected[12] = {1, 3, 5, 7, 11, 13, 15, 17, 2, 6, 4, 8};
    EXPECT_EQ(r.md5, Md5(reinterpret_cast<const uint8_t*>(expected), 12));
    EXPECT_EQ(zunconvert_asyn_decode_get_fps("fresh", &fps), 1);
    // The real clock runs here, so the rate has no exact expected value; FakeClock covers that.
    EXPECT_GE(fps, 0.0);
}

TEST_F(AsynExports, RefusedCallsQueueNothing) {
    EXPECT_EQ(zunconvert_asyn_decode(nullptr, 2, kYuy2, 16, 4, 2, 3), 0);
    EXPECT_EQ(zunconvert_asyn_decode("r", 2, nullptr, 16, 4, 2, 3), 0);
    EXPECT_EQ(zunconvert_asyn_decode("r", 2, kYuy2, 0, 4, 2, 3), 0);
    EXPECT_EQ(zunconvert_asyn_decode("r", 2, kYuy2, 16, 0, 2, 3), 0);
    // 46341 * 46341 = 2147488281, just above the largest 32-bit int, 2147483647.
    EXPECT_EQ(zunconvert_asyn_decode("r", 2, kYuy2, 16, 46341, 46341, 3), 0);
    // The product of the two sides is a positive 8, so a check of the product alone would let this
    // through.
    EXPECT_EQ(zunconvert_asyn_decode("r", 2, kYuy2, 16, -4, -2, 3), 0);
    // 40000 * 40000 = 1.6 billion still fits an int, but the I420 size, one and a half times that,
    // does not.
    EXPECT_EQ(zunconvert_asyn_decode("r", 4, kYuy2, 16, 40000, 40000, 3), 0);
    EXPECT_EQ(zunconvert_asyn_decode("r", 8, kYuy2, 16, 4, 2, 3), 0);
    double fps = 0;
    EXPECT_EQ(zunconvert_asyn_decode_get_fps(nullptr, &fps), 0);
}

// Both frames go to one handle. As the queue keeps their order, the raw picture's arrival means
// that the H.264 frame was already dealt with, so a single item shows that it gave no callback.
TEST_F(AsynExports, UndecodableFrameGivesNoCallback) {
    const char shortH264[4] = {0, 0, 0, 1};
    // A bare start code is accepted, since the return value reports queueing and not decoding.
    ASSERT_EQ(zunconvert_asyn_decode("mixed", 3, shortH264, 4, 4, 2, 3), 1);
    ASSERT_EQ(zunconvert_asyn_decode("mixed", 2, kYuy2, 16, 4, 2, 3), 1);
    ASSERT_TRUE(WaitFor(1));
    std::lock_guard<std::mutex> lock(collector.m);
    ASSERT_EQ(collector.items.size(), 1u);  // the queue is in order: the H.264 frame went first
    EXPECT_EQ(collector.items[0].colorSpace, 3);
    EXPECT_EQ(collector.items[0].len, 12);
}

// Runs two handles side by side. H.264 pictures are matched by digest against the set ffmpeg
// produced, so neither their order nor their completeness is checked.
TEST_F(AsynExports, H264AndMjpegStreams) {
    const int w = 320, h = 240;
    const std::string h264 = dir.file("s.h264"), jpg = dir.file("f.jpg");
    // A GOP of 20 over 20 frames asks for no periodic key frame after the first. A later one would
    // flush the units still queued, and their pictures would be lost.
    ASSERT_TRUE(Shell("ffmpeg -nostdin -y -f lavfi -i testsrc=size=320x240:rate=25 -frames:v 20 -pix_fmt yuv420p "
                      "-c:v libx264 -g 20 " + Quote(h264)));
    ASSERT_TRUE(Shell("ffmpeg -nostdin -y -f lavfi -i testsrc=size=320x240 -frames:v 1 -pix_fmt yuvj420p -c:v mjpeg " +
                      Quote(jpg)));
    const auto expected = ParseFrameMd5(Capture("ffmpeg -nostdin -i " + Quote(h264) + " -pix_fmt yuv420p -f framemd5 -"));
    const std::set<std::string> expectedSet(expected.begin(), expected.end());
    const auto units = SplitAccessUnits(ReadFile(h264), false);
    ASSERT_EQ(units.size(), 20u);
    for (const auto& u : units)
        ASSERT_EQ(zunconvert_asyn_decode("stream-h264", 3, reinterpret_cast<const char*>(u.data()),
                                         static_cast<int>(u.size()), w, h, 4), 1);
    const auto jpeg = ReadFile(jpg);
    ASSERT_EQ(zunconvert_asyn_decode("stream-mjpeg", 1, reinterpret_cast<const char*>(jpeg.data()),
                                     static_cast<int>(jpeg.size()), w, h, 4), 1);
    // One MJPEG picture and the H.264 pictures the codec threads release (>= 20 - 10 delayed).
    ASSERT_TRUE(WaitFor(11));
    // Held through the loop, because late H.264 pictures may still be appended, which could
    // invalidate the iterators.
    std::lock_guard<std::mutex> lock(collector.m);
    int mjpeg = 0;
    for (const auto& r : collector.items) {
        EXPECT_EQ(r.width, w);
        EXPECT_EQ(r.height, h);
        if (r.handle == "stream-mjpeg") {
            ++mjpeg;
            EXPECT_EQ(r.colorSpace, 1);
            // MJPEG arrives as BGR with 320 * 240 * 3 = 230400 bytes, the H.264 pictures as I420
            // with 115200.
            EXPECT_EQ(r.len, w * h * 3);
        } else {
            EXPECT_EQ(r.handle, "stream-h264");
            EXPECT_EQ(r.colorSpace, 3);
            EXPECT_EQ(r.len, w * h * 3 / 2);
            EXPECT_TRUE(expectedSet.count(r.md5)) << "picture not in ffmpeg's output";
        }
    }
    EXPECT_EQ(mjpeg, 1);
}

// The rate query serves as a probe of the handle's entry: it returns 1 while the entry exists and
// 0 once it is released.
TEST_F(AsynExports, ReleaseStopsThreadAndClearsEntry) {
    ASSERT_EQ(zunconvert_asyn_decode("gone", 2, kYuy2, 16, 4, 2, 3), 1);
    ASSERT_TRUE(WaitFor(1));
    double fps = 0;
    EXPECT_EQ(zunconvert_asyn_decode_get_fps("gone", &fps), 1);
    zunconvert_release_decoder("gone");
    EXPECT_EQ(zunconvert_asyn_decode_get_fps("gone", &fps), 0);
}

// A tick source that moves 4 ms at every read: each decode then takes 4 ms.
std::atomic<uint32_t> g_fakeTicks{0};
// Consecutive reads differ by 4 whatever the real time. The atomic add gives concurrent readers
// different values, but an extra read during a decode would lengthen that decode by 4 ms.
uint32_t SteppingTicks() { return g_fakeTicks += 4; }

class FakeClock : public AsynExports {
protected:
    void SetUp() override {
        AsynExports::SetUp();
        oskora::platform::sys::SetTickSourceForTesting(SteppingTicks);
    }
    void TearDown() override {
        // The workers are released before the real tick source comes back, so none of them times a
        // decode across two clocks.
        AsynExports::TearDown();
        oskora::platform::sys::SetTickSourceForTesting(nullptr);
    }
    // Waits until the handle's rate reaches `rate`: its worker has timed a decode.
    bool WaitForRate(const char* handle, double rate) {
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        double fps = 0;
        while (Clock::now() < deadline) {
            // Polls because the rate has no condition variable to wait on. An unknown handle
            // returns 0 and simply leads to another try.
            if (zunconvert_asyn_decode_get_fps(handle, &fps) == 1 && fps >= rate) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
};

// Four decodes of 4 ms each take 16 ms, and 4 * 1000 / 16 = 250 frames per second.
TEST_F(FakeClock, RateOfTimedDecodes) {
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(zunconvert_asyn_decode("rate", 2, kYuy2, 16, 4, 2, 3), 1);
        // Waiting for each picture keeps the raw queue short, so no frame is dropped by the bound
        // of ten.
        ASSERT_TRUE(WaitFor(static_cast<size_t>(i + 1)));
    }
    double fps = 0;
    ASSERT_EQ(zunconvert_asyn_decode_get_fps("rate", &fps), 1);
    EXPECT_DOUBLE_EQ(fps, 250.0);  // 4 frames in 16 ms
}

// Release-all in mid-test must leave the library usable but without a callback. With no callback
// to wait for, the rate is the sign of progress: one decode of 4 ms already gives 1000 / 4 = 250.
TEST_F(FakeClock, ReleaseAllClearsTheCallback) {
    zunconvert_release_all_decoder();
    ASSERT_EQ(zunconvert_asyn_decode("after", 2, kYuy2, 16, 4, 2, 3), 1);
    ASSERT_TRUE(WaitForRate("after", 250.0));  // decoded and counted: a callback would have run by now
    zunconvert_release_decoder("after");       // waits for the worker
    std::lock_guard<std::mutex> lock(collector.m);
    EXPECT_EQ(collector.items.size(), 0u);
}

// ---- release from inside the callback ----

struct Reentry {
    std::mutex m;
    std::condition_variable cv;
    int calls = 0;
    // Set after the release calls return; from then on further callbacks are counted and do
    // nothing else.
    bool released = false;
    // Empty means the handle that the callback was invoked for.
    std::string releaseHandle;  // what the callback releases
    bool releaseAll = false;
    bool decodeAgain = false;   // and then feeds the same handle again
};
Reentry* g_reentry = nullptr;

// Counts the call under the lock, then releases without it. A release may wait for another worker,
// and that worker may need the same mutex to finish its own callback.
void ReleasingCallback(const char* handle, int, int, int, const char*, int) {
    Reentry& r = *g_reentry;
    {
        std::lock_guard<std::mutex> lock(r.m);
        ++r.calls;
        if (r.released) return;
    }
    if (r.releaseAll) zunconvert_release_all_decoder();
    else zunconvert_release_decoder(r.releaseHandle.empty() ? handle : r.releaseHandle.c_str());
    // The handle string is read again after its own decoder was released, so it has to stay valid
    // until the callback returns.
    if (r.decodeAgain) zunconvert_asyn_decode(handle, 2, kYuy2, 16, 4, 2, 3);
    std::lock_guard<std::mutex> lock(r.m);
    r.released = true;
    r.cv.notify_all();
}

class ReleaseFromCallback : public ::testing::Test {
protected:
    void SetUp() override {
        g_reentry = &reentry;
        zunconvert_asyn_decode_register_callback(ReleasingCallback);
    }
    void TearDown() override {
        zunconvert_release_all_decoder();  // waits for threads released from callbacks
        g_reentry = nullptr;
    }
    bool WaitReleased() {
        std::unique_lock<std::mutex> lock(reentry.m);
        return reentry.cv.wait_for(lock, std::chrono::seconds(30), [&] { return reentry.released; });
    }
    Reentry reentry;
};

// The callback releases the handle it is running for, so its thread cannot be waited for there and
// ends after the callback. A count of 1 shows that no queued frame was delivered afterwards.
TEST_F(ReleaseFromCallback, OwnHandleEndsAfterTheCallbackReturns) {
    // Queue several frames: the ones behind the releasing call are dropped.
    for (int i = 0; i < 5; ++i) ASSERT_EQ(zunconvert_asyn_decode("self", 2, kYuy2, 16, 4, 2, 3), 1);
    ASSERT_TRUE(WaitReleased());
    double fps = 0;
    EXPECT_EQ(zunconvert_asyn_decode_get_fps("self", &fps), 0);  // out of the map at once
    zunconvert_release_all_decoder();  // returns once the released thread has freed itself
    std::lock_guard<std::mutex> lock(reentry.m);
    EXPECT_EQ(reentry.calls, 1);
}

// Release-all from a callback covers both the calling worker and the other handle's. Both workers
// may get here before released is set, so two such calls can overlap.
TEST_F(ReleaseFromCallback, ReleaseAllFromTheCallback) {
    reentry.releaseAll = true;
    ASSERT_EQ(zunconvert_asyn_decode("a", 2, kYuy2, 16, 4, 2, 3), 1);
    ASSERT_EQ(zunconvert_asyn_decode("b", 2, kYuy2, 16, 4, 2, 3), 1);
    ASSERT_TRUE(WaitReleased());
    zunconvert_release_all_decoder();
    double fps = 0;
    EXPECT_EQ(zunconvert_asyn_decode_get_fps("a", &fps), 0);
    EXPECT_EQ(zunconvert_asyn_decode_get_fps("b", &fps), 0);
}

// The releasing callback feeds its own handle again while the old thread is still inside it. Two
// calls are expected, one from each thread, and the new entry must still be there at the end.
TEST_F(ReleaseFromCallback, SameHandleCanStartAgainFromTheCallback) {
    reentry.decodeAgain = true;
    ASSERT_EQ(zunconvert_asyn_decode("again", 2, kYuy2, 16, 4, 2, 3), 1);
    ASSERT_TRUE(WaitReleased());
    // The new thread of the handle decodes the frame fed from the callback.
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    // Polls, since a callback that returns early raises calls without signalling cv. The inner
    // scope drops the lock before the sleep so that the callback can count.
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(reentry.m);
            if (reentry.calls >= 2) break;
        }
        ASSERT_LT(Clock::now(), deadline);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    double fps = 0;
    EXPECT_EQ(zunconvert_asyn_decode_get_fps("again", &fps), 1);
}

TEST_F(ReleaseFromCallback, AnotherHandleFromTheCallback) {
    reentry.releaseHandle = "other";
    // Four bytes without a start code yield no picture. This handle is fed first so that it exists
    // when the callback of "first" releases it.
    ASSERT_EQ(zunconvert_asyn_decode("other", 3, kYuy2, 4, 4, 2, 3), 1);      // a thread that never calls back
    ASSERT_EQ(zunconvert_asyn_decode("first", 2, kYuy2, 16, 4, 2, 3), 1);
    ASSERT_TRUE(WaitReleased());
    double fps = 0;
    EXPECT_EQ(zunconvert_asyn_decode_get_fps("other", &fps), 0);
    EXPECT_EQ(zunconvert_asyn_decode_get_fps("first", &fps), 1);
}

// Two handles retired from their own callbacks at the same moment: each worker frees
// itself while the other walks the retired list (AddressSanitizer reads that walk).
struct Pair {
    std::mutex m;
    std::condition_variable cv;
    // Workers that have entered in this round; stays at 2 once both have arrived.
    int inside = 0;
    int done = 0;
    bool releaseAll = false;
};
Pair* g_pair = nullptr;

// The first worker waits for the second, so that both release at nearly the same time. The lock
// ends before the release calls, as each may depend on the other worker's progress. After ten
// seconds alone, a worker goes on anyway.
void CrossReleasingCallback(const char* handle, int, int, int, const char*, int) {
    Pair& p = *g_pair;
    {
        std::unique_lock<std::mutex> lock(p.m);
        if (p.inside >= 2) return;  // a later frame of the same round
        ++p.inside;
        p.cv.notify_all();
        // both workers inside their callbacks before either releases
        p.cv.wait_for(lock, std::chrono::seconds(10), [&] { return p.inside == 2; });
    }
    if (p.releaseAll) zunconvert_release_all_decoder();
    else zunconvert_release_decoder(std::strcmp(handle, "left") == 0 ? "right" : "left");
    std::lock_guard<std::mutex> lock(p.m);
    ++p.done;
    p.cv.notify_all();
}

// Twenty rounds in each of the two modes give the threads many chances to interleave differently.
TEST(TwoRetiring, EachFreesItselfWhileTheOtherEnds) {
    zunconvert_asyn_decode_register_callback(CrossReleasingCallback);
    for (bool all : {false, true}) {
        for (int round = 0; round < 20; ++round) {
            SCOPED_TRACE(testing::Message() << (all ? "release all" : "each the other") << " round " << round);
            Pair pair;
            pair.releaseAll = all;
            g_pair = &pair;
            ASSERT_EQ(zunconvert_asyn_decode("left", 2, kYuy2, 16, 4, 2, 3), 1);
            ASSERT_EQ(zunconvert_asyn_decode("right", 2, kYuy2, 16, 4, 2, 3), 1);
            {
                std::unique_lock<std::mutex> lock(pair.m);
                ASSERT_TRUE(pair.cv.wait_for(lock, std::chrono::seconds(30), [&] { return pair.done == 2; }));
            }
            // Has to return before pair goes out of scope at the end of the round, because the
            // callbacks hold a reference to it.
            zunconvert_release_all_decoder();  // returns once both have freed themselves
            double fps = 0;
            EXPECT_EQ(zunconvert_asyn_decode_get_fps("left", &fps), 0);
            EXPECT_EQ(zunconvert_asyn_decode_get_fps("right", &fps), 0);
            g_pair = nullptr;
            zunconvert_asyn_decode_register_callback(CrossReleasingCallback);  // release-all cleared it
        }
    }
    zunconvert_asyn_decode_register_callback(nullptr);
}

}  // namespace
