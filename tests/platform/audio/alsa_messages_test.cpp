// ALSA's complaints about our calls (here: no PCM named "default" in an empty
// configuration) reach the debug trace, not standard error, and the process-wide ALSA
// error handler is left as it was.
#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "oskora/platform/audio.h"
#include "platform/sys/trace_capture.h"

namespace audio = oskora::platform::audio;

namespace {

TEST(AlsaMessages, GoToTheTraceAndTheGlobalHandlerStaysTheHosts) {
  const snd_lib_error_handler_t before = snd_lib_error;
  std::vector<std::string> traced;
  std::vector<audio::DeviceInfo> devices;
  testing::internal::CaptureStderr();
  {
    TraceCapture trace;
    ASSERT_TRUE(audio::ListDevices(&devices));
    EXPECT_EQ(audio::OpenDevice("default")->CreateBuffer(audio::PcmFormat{2, 48000, 16}, 24000, 16), nullptr);
    traced = trace.Lines();
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(snd_lib_error, before);
  for (const auto& d : devices) EXPECT_NE(d.id, "default");
  bool unknownPcm = false;
  for (const std::string& line : traced) unknownPcm = unknownPcm || line.find("Unknown PCM default") != std::string::npos;
  EXPECT_TRUE(unknownPcm) << "trace lines: " << traced.size();

  // Without a sink the messages go nowhere: the library installed no handler of its own.
  testing::internal::CaptureStderr();
  ASSERT_TRUE(audio::ListDevices(&devices));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
