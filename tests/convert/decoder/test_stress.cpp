// Decoding racing release on several threads; run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "zunconvert.h"

namespace {

// Each of two shared handles gets three threads, one queueing asynchronous frames, one decoding
// synchronously and one releasing, while a seventh thread cycles through handles of its own. They
// share a read-only source buffer and a stop flag, and report through atomic counters. The test
// thread checks those totals only after joining them all.
std::atomic<int> g_callbacks{0};
std::atomic<int> g_badCallbacks{0};

// Mismatches are only counted here and asserted at the end. The expected length is 64 * 32 * 3 / 2
// = 3072 bytes.
void CheckingCallback(const char* handle, int width, int height, int colorSpace, const char* data, int len) {
    g_callbacks++;
    const bool known = std::strncmp(handle, "race-", 5) == 0;
    if (!known || width != 64 || height != 32 || colorSpace != 3 || len != 64 * 32 * 3 / 2 || !data)
        g_badCallbacks++;
}

TEST(DecodeRace, DecodeAndReleaseOnManyThreads) {
    ASSERT_EQ(zunconvert_init(), 1);
    zunconvert_asyn_decode_register_callback(CheckingCallback);
    const int w = 64, h = 32;
    std::vector<char> yuy2(static_cast<size_t>(w) * h * 2);
    for (size_t i = 0; i < yuy2.size(); ++i) yuy2[i] = static_cast<char>(i * 13);

    std::atomic<bool> stop{false};
    std::atomic<int> syncOk{0};
    std::vector<std::thread> threads;
    const char* handles[] = {"race-a", "race-b"};
    for (const char* handle : handles) {
        // Producer of asynchronous frames.
        threads.emplace_back([&, handle] {
            while (!stop) zunconvert_asyn_decode(handle, 2, yuy2.data(), static_cast<int>(yuy2.size()), w, h, 3);
        });
        // Synchronous decodes through the same handle text.
        threads.emplace_back([&, handle] {
            std::vector<char> out(static_cast<size_t>(w) * h * 3 / 2);
            int outLen = 0;
            while (!stop) {
                // A failed decode is tolerated, because a release may win the race; only a success
                // must deliver the full length.
                if (zunconvert_decode(handle, 2, yuy2.data(), static_cast<int>(yuy2.size()), w, h, 3, out.data(),
                                      &outLen)) {
                    syncOk++;
                    // Wrong synchronous lengths share this counter, so the final zero check covers
                    // both paths.
                    if (outLen != w * h * 3 / 2) g_badCallbacks++;
                }
            }
        });
        // Releases of the handle while the others use it.
        threads.emplace_back([&, handle] {
            double fps = 0;
            while (!stop) {
                zunconvert_asyn_decode_get_fps(handle, &fps);
                zunconvert_release_decoder(handle);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    // Handles made and released by the factory road at the same time.
    threads.emplace_back([&] {
        std::vector<char> out(static_cast<size_t>(w) * h * 3 / 2);
        int outLen = 0;
        while (!stop) {
            char handle[ZUNCONVERT_HANDLE_SIZE];
            // Without a created handle there is nothing to release, so the loop just tests stop
            // again.
            if (zunconver_create_video_decoder(handle, 0, 2, w, h, 4) != 1) continue;
            if (zunconvert_video_decode(handle, yuy2.data(), static_cast<int>(yuy2.size()), out.data(), &outLen))
                syncOk++;
            // No other thread knows this handle, so its release must succeed.
            EXPECT_EQ(zunconvert_release_video_decoder(handle), 1);
        }
    });

    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    stop = true;
    // The lambdas hold references to locals, so every thread must end before these go out of
    // scope.
    for (auto& t : threads) t.join();
    zunconvert_release_all_decoder();
    zunconvert_uninit();

    // Without these lower bounds the test would pass even if no decode ever succeeded.
    EXPECT_GT(syncOk.load(), 0);
    EXPECT_GT(g_callbacks.load(), 0);
    EXPECT_EQ(g_badCallbacks.load(), 0);
    // Nothing is left behind.
    double fps = 0;
    EXPECT_EQ(zunconvert_asyn_decode_get_fps("race-a", &fps), 0);
    EXPECT_EQ(zunconvert_release_video_decoder("race-a"), 0);
}

}  // namespace
