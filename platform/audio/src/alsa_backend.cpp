/*
 * Lists what ALSA can capture from and runs capture on one device. An AlsaDevice opens a
 * non-blocking PCM and hands it to an AlsaBuffer, whose source thread polls the PCM together with
 * a wake eventfd, reads frames in chunks and passes them to the ring through Write. After an
 * overrun or suspend, Recover restarts the stream and fills the gap with silence. Listing,
 * opening, capture and closing each run under a scoped handler that sends ALSA's messages to the
 * trace.
 */
#include "alsa_backend.h"

// alsa/error.h declares snd_lib_error_set_local after the end of its extern "C" block.
extern "C" {
#include <alsa/asoundlib.h>
}
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <string_view>

#include "oskora/platform/sys.h"
#include "ring_buffer.h"

namespace oskora::platform::audio {
namespace {

constexpr char kDefaultId[] = "default";
constexpr size_t kMaxText = 255;

// ALSA's messages about our own calls go to the debug trace. The handler is ALSA's
// thread-local one, set around each call and for the life of our capture thread, so the
// process-wide handler stays the host's.
void TraceAlsaMessage(const char* file, int line, const char* function, int err, const char* fmt, va_list args) {
  if (!sys::IsDebugTraceOn()) return;
  char text[512];
  std::vsnprintf(text, sizeof text, fmt, args);
  sys::DebugTracePrintf("ALSA %s:%d %s: %s%s%s\n", file ? file : "", line, function ? function : "", text,
                        err ? ": " : "", err ? snd_strerror(err) : "");
}

class AlsaMessagesToTrace {
 public:
  // Keeps the handler it replaces, so nested scopes restore in reverse order. The handler belongs
  // to the thread, so an object must be destroyed on the thread that made it.
  AlsaMessagesToTrace() : previous_(snd_lib_error_set_local(TraceAlsaMessage)) {}
  ~AlsaMessagesToTrace() { snd_lib_error_set_local(previous_); }
  AlsaMessagesToTrace(const AlsaMessagesToTrace&) = delete;
  AlsaMessagesToTrace& operator=(const AlsaMessagesToTrace&) = delete;

 private:
  snd_local_error_handler_t previous_;
};

// A device busy with our own capture still counts, so the list keeps its order.
bool CanCapture(const char* name) {
  snd_pcm_t* pcm = nullptr;
  // Non-blocking mode makes a device in use fail at once with -EBUSY instead of waiting for its
  // holder.
  const int err = snd_pcm_open(&pcm, name, SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
  if (err == -EBUSY) return true;
  if (err < 0) return false;
  snd_pcm_close(pcm);
  return true;
}

snd_pcm_format_t AlsaFormat(int bits) {
  switch (bits) {
    case 8: return SND_PCM_FORMAT_U8;
    case 16: return SND_PCM_FORMAT_S16_LE;
    // The packed three-byte form, matching the bitsPerSample / 8 used for frame sizes; the
    // four-byte 24-bit format would not.
    case 24: return SND_PCM_FORMAT_S24_3LE;
    case 32: return SND_PCM_FORMAT_S32_LE;
    default: return SND_PCM_FORMAT_UNKNOWN;
  }
}

// Owns the PCM from construction on: the destructor closes it, also for a buffer that never became
// ready.
class AlsaBuffer : public RingCaptureBuffer {
 public:
  AlsaBuffer(snd_pcm_t* pcm, const PcmFormat& format, uint32_t blockBytes, int blocks)
      : RingCaptureBuffer(format, blockBytes, blocks), pcm_(pcm) {
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  }
  ~AlsaBuffer() override {
    // Must come first: the thread uses the PCM and wakeFd_ until it is joined. Left to the base
    // destructor, the virtual WakeSource call would no longer reach this class and a thread asleep
    // in poll would never wake.
    StopSource();
    AlsaMessagesToTrace trace;
    if (pcm_) snd_pcm_close(pcm_);
    if (wakeFd_ >= 0) close(wakeFd_);
  }
  bool Ready() const { return Valid() && wakeFd_ >= 0; }

 protected:
  void WakeSource() override {
    const uint64_t one = 1;
    // The source never reads this counter back, so the fd stays readable and a stop signalled
    // before poll begins still ends it.
    ssize_t r = write(wakeFd_, &one, sizeof one);
    (void)r;
  }

  void RunSource() override {
    using Clock = std::chrono::steady_clock;
    AlsaMessagesToTrace trace;
    const int count = snd_pcm_poll_descriptors_count(pcm_);
    if (count <= 0 || snd_pcm_start(pcm_) < 0) return;
    // Slot 0 is the wake fd; ALSA's own descriptors follow from slot 1.
    std::vector<pollfd> fds(static_cast<size_t>(count) + 1);
    const snd_pcm_uframes_t chunkFrames = 1024;
    std::vector<uint8_t> chunk(chunkFrames * FrameBytes());
    auto lastRead = Clock::now();
    // Frames still in the device after the last read. With lastRead it lets Recover estimate how
    // much an overrun lost.
    snd_pcm_sframes_t unreadAtLastRead = 0;
    // Poll errors since the last successful read: eight are tolerated, the ninth ends the source.
    int idleErrors = 0;
    while (!Stopping()) {
      fds[0] = pollfd{wakeFd_, POLLIN, 0};
      if (snd_pcm_poll_descriptors(pcm_, fds.data() + 1, static_cast<unsigned>(count)) != count) return;
      if (poll(fds.data(), fds.size(), -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[0].revents) return;  // stop
      unsigned short revents = 0;
      // ALSA has to translate the raw poll results, because a plugin's descriptors may signal
      // other events than the PCM's own.
      if (snd_pcm_poll_descriptors_revents(pcm_, fds.data() + 1, static_cast<unsigned>(count), &revents) < 0) return;
      if (revents & (POLLERR | POLLHUP | POLLNVAL)) {
        if (!Recover(-EPIPE, lastRead, unreadAtLastRead)) return;
        // A device that keeps failing without data is gone: end rather than spin.
        if (++idleErrors > 8) return;
        continue;
      }
      if (!(revents & POLLIN)) continue;
      // Drains the device until it reports -EAGAIN, then goes back to poll.
      for (;;) {
        const snd_pcm_sframes_t n = snd_pcm_readi(pcm_, chunk.data(), chunkFrames);
        if (n == -EAGAIN || n == 0) break;
        if (n < 0) {
          if (!Recover(static_cast<int>(n), lastRead, unreadAtLastRead)) return;
          break;
        }
        idleErrors = 0;
        // Taken before Write, which can block on a full ring, so the time spent waiting counts as
        // part of the gap if the device overruns meanwhile.
        lastRead = Clock::now();
        const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_);
        unreadAtLastRead = avail > 0 ? avail : 0;
        if (!Write(chunk.data(), static_cast<size_t>(n) * FrameBytes())) return;
      }
    }
  }

 private:
  // Overrun or suspend: restart the stream and put silence where frames were lost, so
  // the audio keeps in step with the clock. false when the device is gone.
  bool Recover(int err, std::chrono::steady_clock::time_point lastRead, snd_pcm_sframes_t unreadAtLastRead) {
    if (err != -EPIPE && err != -ESTRPIPE) return false;
    const snd_pcm_state_t state = snd_pcm_state(pcm_);
    if (state == SND_PCM_STATE_DISCONNECTED) return false;
    // Outside the states that need a restart, a stream that is still running carries on with no
    // silence added; any other state ends the source.
    if (state != SND_PCM_STATE_XRUN && state != SND_PCM_STATE_SUSPENDED && state != SND_PCM_STATE_SETUP &&
        state != SND_PCM_STATE_PREPARED)
      return state == SND_PCM_STATE_RUNNING;
    if (snd_pcm_recover(pcm_, err, 1) < 0) return false;
    // A recovered overrun leaves the stream prepared but not running, while a resumed suspend may
    // already be running, so start is called only where needed.
    if (snd_pcm_state(pcm_) != SND_PCM_STATE_RUNNING && snd_pcm_start(pcm_) < 0) return false;
    const auto gap = std::chrono::steady_clock::now() - lastRead;
    const double seconds = std::chrono::duration<double>(gap).count();
    // The restart drops the frames unread at the last read and those that arrived since. At 48000
    // Hz, 480 unread frames and a gap of 0.25 s give 480 + 12000 = 12480 frames of silence.
    uint64_t lost = static_cast<uint64_t>(unreadAtLastRead) +
                    static_cast<uint64_t>(seconds * Format().sampleRate);
    // At most ten seconds of silence: at 48000 Hz a gap of 15 s adds 480000 frames, not 720000.
    const uint64_t cap = 10ull * static_cast<uint64_t>(Format().sampleRate);
    if (lost > cap) lost = cap;
    return WriteSilence(lost);
  }

  snd_pcm_t* pcm_ = nullptr;
  int wakeFd_ = -1;
};

class AlsaDevice : public CaptureDevice {
 public:
  explicit AlsaDevice(std::string name) : name_(std::move(name)) {}

  std::unique_ptr<CaptureBuffer> CreateBuffer(const PcmFormat& format, uint32_t blockBytes, int blocks) override {
    // The ring keeps one block free, so with a single block it would have no capacity and the
    // source would wait for ever.
    if (!IsSupportedFormat(format) || blocks < 2 || blockBytes == 0) return nullptr;
    const uint32_t frame = static_cast<uint32_t>(format.channels * (format.bitsPerSample / 8));
    // Blocks hold whole frames, so a block boundary never splits a sample.
    if (blockBytes % frame != 0) return nullptr;
    AlsaMessagesToTrace trace;
    snd_pcm_t* pcm = nullptr;
    // The mode stays with the handle; the read loop relies on it to get -EAGAIN instead of
    // blocking.
    if (snd_pcm_open(&pcm, name_.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK) < 0) return nullptr;
    // Exact format (plug conversion where needed), about 100 ms of device buffering.
    if (snd_pcm_set_params(pcm, AlsaFormat(format.bitsPerSample), SND_PCM_ACCESS_RW_INTERLEAVED,
                           static_cast<unsigned>(format.channels), static_cast<unsigned>(format.sampleRate), 1,
                           100000) < 0) {
      snd_pcm_close(pcm);
      return nullptr;
    }
    // The buffer owns pcm from here, so the early return below closes it through the destructor.
    auto buffer = std::make_unique<AlsaBuffer>(pcm, format, blockBytes, blocks);
    if (!buffer->Ready()) return nullptr;
    return buffer;
  }

 private:
  std::string name_;
};

}  // namespace

std::string CleanDeviceText(const std::string& in, size_t maxBytes) {
  const std::string_view text(in);
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    uint32_t cp = 0;
    size_t len = sys::DecodeUtf8(text.substr(i), &cp);
    std::string_view piece;
    // An invalid byte is replaced by the three bytes of U+FFFD and skipped alone, so decoding
    // resumes at the very next byte.
    if (len == 0) {
      piece = "\xEF\xBF\xBD";
      len = 1;
    } else if (cp < 0x20 || cp == 0x7F) {
      // Tabs and line breaks become a space to keep words apart; other control characters vanish.
      piece = cp == '\t' || cp == '\n' || cp == '\r' ? " " : "";
    } else {
      piece = text.substr(i, len);
    }
    // A piece goes in whole or ends the text: with maxBytes 4, "ab" and a three-byte character
    // would make 5, so the result is "ab".
    if (out.size() + piece.size() > maxBytes) break;
    out += piece;
    i += len;
  }
  return out;
}

bool ListAlsaDevices(std::vector<DeviceInfo>* out) {
  AlsaMessagesToTrace trace;
  if (CanCapture(kDefaultId)) out->push_back(DeviceInfo{kDefaultId, "Default", kDefaultId});
  int card = -1;
  // The walk starts from -1, and ALSA sets card back to -1 after the last one. A card that cannot
  // be opened or queried is skipped without failing the list.
  while (snd_card_next(&card) == 0 && card >= 0) {
    snd_ctl_t* ctl = nullptr;
    const std::string hw = "hw:" + std::to_string(card);
    if (snd_ctl_open(&ctl, hw.c_str(), 0) < 0) continue;
    snd_ctl_card_info_t* cardInfo = nullptr;
    snd_ctl_card_info_alloca(&cardInfo);
    if (snd_ctl_card_info(ctl, cardInfo) < 0) {
      snd_ctl_close(ctl);
      continue;
    }
    const std::string cardId = snd_ctl_card_info_get_id(cardInfo);
    const std::string cardName = CleanDeviceText(snd_ctl_card_info_get_name(cardInfo), kMaxText);
    int dev = -1;
    while (snd_ctl_pcm_next_device(ctl, &dev) == 0 && dev >= 0) {
      snd_pcm_info_t* pcmInfo = nullptr;
      snd_pcm_info_alloca(&pcmInfo);
      snd_pcm_info_set_device(pcmInfo, static_cast<unsigned>(dev));
      snd_pcm_info_set_subdevice(pcmInfo, 0);
      snd_pcm_info_set_stream(pcmInfo, SND_PCM_STREAM_CAPTURE);
      if (snd_ctl_pcm_info(ctl, pcmInfo) < 0) continue;  // no capture on this device
      const std::string pcmName = CleanDeviceText(snd_pcm_info_get_name(pcmInfo), kMaxText);
      const std::string where = "CARD=" + cardId + ",DEV=" + std::to_string(dev);
      std::string desc = cardName;
      // A card "USB Audio" with a PCM "Mic" reads "USB Audio: Mic"; equal names appear once.
      if (!pcmName.empty() && pcmName != cardName) desc += ": " + pcmName;
      // The id goes through ALSA's plug layer, which converts formats, while module names the raw
      // device. Two names of 255 bytes and the separator make 512, so the joined text is cut
      // again.
      out->push_back(DeviceInfo{"plughw:" + where, CleanDeviceText(desc, kMaxText), "hw:" + where});
    }
    snd_ctl_close(ctl);
  }
  return true;
}

std::unique_ptr<CaptureDevice> OpenAlsaDevice(const std::string& id) {
  // Accepts the forms ListAlsaDevices produces and refuses other ALSA names such as "hw:0".
  // Whether the device exists shows only when CreateBuffer opens it.
  if (id == kDefaultId || id.compare(0, 8, "plughw:C") == 0) return std::make_unique<AlsaDevice>(id);
  return nullptr;
}

}  // namespace oskora::platform::audio
