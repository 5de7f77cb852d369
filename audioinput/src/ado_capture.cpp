/*
 * Runs one audio capture: Configure stores the format and opens the device, SetRunning starts or
 * stops buffer and thread, and Close releases them. The capture thread sleeps in poll until the
 * buffer signals data or an eventfd wakes it for a stop. Running flag, handler pointer and thread
 * id are atomics shared with that thread. The read offset has no lock, so other threads touch it
 * only before the thread starts or after it is joined.
 */
#include "ado_capture.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace zunaudioinput {

namespace audio = oskora::platform::audio;

void CopyDeviceName(const std::string& text, char* out) {
  constexpr size_t kMax = 259;
  size_t n = text.size();
  if (n > kMax) {
    n = kMax;
    // Back off to the start of the character that would be cut.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

CAdoCapture::CAdoCapture(DeviceOpener opener) : opener_(std::move(opener)) {}

CAdoCapture::~CAdoCapture() {
  // Close does not clear the running flag, and joining the thread depends on that, so the stop
  // comes first.
  SetRunning(0, nullptr);
  Close();
}

bool CAdoCapture::EnumDevices(std::vector<AdoDeviceInfo>* list) {
  if (!list) return false;
  list->clear();
  std::vector<audio::DeviceInfo> devices;
  const bool ok = audio::ListDevices(&devices);
  for (auto& d : devices) list->push_back(AdoDeviceInfo{d.id, d.description, d.module});
  return ok;
}

bool CAdoCapture::ComputeLayout(int channels, int sampleRate, int bitsPerSample, AdoBufferLayout* out) {
  if (!out || !audio::IsSupportedFormat(audio::PcmFormat{channels, sampleRate, bitsPerSample})) return false;
  AdoBufferLayout l;
  l.blockAlign = static_cast<uint32_t>(channels) * static_cast<uint32_t>(bitsPerSample / 8);
  l.bytesPerSecond = l.blockAlign * static_cast<uint32_t>(sampleRate);
  l.block = l.bytesPerSecond / 8;
  if (l.block < 1024) l.block = 1024;
  // Whole frames only: 44100 Hz stereo at 16 bits gives 176400 / 8 = 22050, cut to 22048 for
  // 4-byte frames. A frame larger than the block leaves 0, which the return value reports as
  // failure.
  l.block -= l.block % l.blockAlign;
  l.buffer = l.block * kBlocks;
  *out = l;
  return l.block > 0;
}

bool CAdoCapture::Configure(const std::string& device, int channels, int sampleRate, int bitsPerSample) {
  channels_ = channels < 1 ? 1 : channels;
  sampleRate_ = sampleRate < 1 ? 8000 : sampleRate;
  bitsPerSample_ = bitsPerSample < 1 ? 16 : bitsPerSample;
  if (Running()) return true;  // keeps the open device; the format applies to the next start
  if (!OpenDevice(device)) return false;
  device_ = device;
  return true;
}

bool CAdoCapture::OpenDevice(const std::string& device) {
  device_ = device;
  layout_ = AdoBufferLayout{};
  buffer_.reset();
  captureDevice_ = opener_ ? opener_(device) : nullptr;
  if (!FillWaveFormat()) return false;
  return captureDevice_ != nullptr;
}

bool CAdoCapture::FillWaveFormat() {
  return ComputeLayout(channels_, sampleRate_, bitsPerSample_, &layout_);
}

bool CAdoCapture::SetRunning(int start, CAdoFrameHandler* handler) {
  if (start) {
    // A thread that left its loop on a poll error still has to be joined: assigning over a
    // joinable std::thread ends the process.
    if (Running() || thread_.joinable()) return false;
    handler_.store(handler);
    // Set before the thread exists, since its loop ends as soon as it reads 0 here.
    running_.store(1);
    if (StartStop(1)) return true;
    handler_.store(nullptr);
    running_.store(0);
    return false;
  }
  handler_.store(nullptr);
  running_.store(0);
  return StartStop(0);
}

bool CAdoCapture::StartStop(int start) {
  if (start) {
    if (!CreateCaptureBuffer()) return false;
    if (wakeFd_ < 0) wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0 || !buffer_->Start()) return false;
    capturing_ = true;
    thread_ = std::thread([this] { CaptureThread(); });
    return true;
  }
  if (!buffer_ || !capturing_) {
    JoinThread();
    return true;
  }
  capturing_ = false;
  // Capture keeps running, undelivered, for half a second before the buffer stops.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // Joined before the last read below, which moves the same unlocked read offset.
  JoinThread();
  buffer_->Stop();
  ReadCaptured();  // the handler is null: the rest is discarded
  return true;
}

void CAdoCapture::JoinThread() {
  if (!thread_.joinable()) return;
  // Needs running_ at 0 already: a woken loop that still finds it set would spin, and the join
  // would not return.
  const uint64_t one = 1;
  ssize_t r = write(wakeFd_, &one, sizeof one);
  (void)r;
  thread_.join();
  threadId_.store(std::thread::id());
  // A count left in the eventfd would wake the next capture's poll again and again.
  uint64_t drain = 0;
  r = read(wakeFd_, &drain, sizeof drain);
  (void)r;
}

bool CAdoCapture::CreateCaptureBuffer() {
  buffer_.reset();
  // The format may have changed since the device was opened.
  if (!captureDevice_ || !FillWaveFormat()) return false;
  buffer_ = captureDevice_->CreateBuffer(audio::PcmFormat{channels_, sampleRate_, bitsPerSample_}, layout_.block,
                                         kBlocks);
  if (!buffer_) return false;
  // The offset arithmetic in ReadCaptured relies on exactly these sizes.
  if (buffer_->Size() != layout_.buffer || buffer_->BlockSize() != layout_.block) {
    buffer_.reset();
    return false;
  }
  nextReadOffset_ = 0;
  return true;
}

void CAdoCapture::ReadCaptured() {
  if (!buffer_) return;
  uint32_t capture = 0;
  uint32_t read = 0;
  if (!buffer_->GetPositions(&capture, &read)) return;
  const uint32_t size = layout_.buffer;
  if (read >= size) return;  // a position outside the buffer: nothing this time
  int64_t available = static_cast<int64_t>(read) - nextReadOffset_;
  // The read position has wrapped. With 2000-byte blocks, size 32000, offset 30000 and read 4500,
  // -25500 becomes 6500; 6000 bytes are taken and 500 wait for the next notice.
  if (available < 0) available += size;
  const uint32_t length = static_cast<uint32_t>(available - available % layout_.block);
  if (length == 0) return;
  audio::Region first;
  audio::Region second;
  if (!buffer_->Lock(nextReadOffset_, length, &first, &second)) return;
  if (first.size > 0) {
    // Loaded anew for each region, so a stop in between suppresses the second; the offset advances
    // even without a handler.
    if (CAdoFrameHandler* h = handler_.load()) h->OnFrame(first.data, static_cast<int>(first.size));
    nextReadOffset_ = static_cast<uint32_t>((uint64_t{nextReadOffset_} + first.size) % size);
  }
  if (second.size > 0) {
    if (CAdoFrameHandler* h = handler_.load()) h->OnFrame(second.data, static_cast<int>(second.size));
    nextReadOffset_ = static_cast<uint32_t>((uint64_t{nextReadOffset_} + second.size) % size);
  }
  buffer_->Unlock(first, second);
}

void CAdoCapture::CaptureThread() {
  threadId_.store(std::this_thread::get_id());
  const int notifyFd = buffer_->NotifyFd();
  while (running_.load() != 0) {
    pollfd fds[2] = {{notifyFd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents) continue;  // the loop condition decides
    if (fds[0].revents & (POLLERR | POLLNVAL)) break;
    if (fds[0].revents & POLLIN) {
      buffer_->TakeNotification();
      ReadCaptured();
    }
  }
}

bool CAdoCapture::OnCaptureThread() const {
  // With no capture thread the stored id is the default one, which equals no running thread's id.
  return threadId_.load() == std::this_thread::get_id();
}

void CAdoCapture::ReleaseInterfaces() {
  buffer_.reset();
  captureDevice_.reset();
}

void CAdoCapture::Close() {
  JoinThread();
  ReleaseInterfaces();
  if (wakeFd_ >= 0) {
    close(wakeFd_);
    wakeFd_ = -1;
  }
}

}  // namespace zunaudioinput
