/*
 * Turns the capabilities a device reports into sorted lists of subtype, size and rate, and keeps
 * the pin and camera records that hold them. GroupCapabilities builds the lists through
 * AddInterval and MergeResolution; ListedInterval later leads from a whole rate back to the exact
 * device interval. The records take no lock themselves, so callers serialise changes. A camera
 * owns its pins, their sinks and the extension-unit object, and their teardown order matters.
 */
#include "records.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame_sink.h"
#include "media.h"
#include "xu.h"

namespace zunds {

namespace {
Guid MakeGuid(uint32_t d1, uint16_t d2, uint16_t d3, std::array<uint8_t, 8> d4) {
  Guid g;
  g.data1 = d1;
  g.data2 = d2;
  g.data3 = d3;
  std::copy(d4.begin(), d4.end(), g.data4);
  return g;
}

void WriteFormatted(char* out, size_t size, const char* text) {
  if (out == nullptr || size == 0) return;
  CopyText(text, out, size);
}
}  // namespace

const Guid& SubtypeNone() {
  static const Guid g =
      MakeGuid(0xE436EB8E, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70});
  return g;
}
const Guid& SubtypeMjpg() {
  static const Guid g = oskora::platform::FourccGuid(0x47504A4D);
  return g;
}
const Guid& SubtypeYuy2() {
  static const Guid g = oskora::platform::FourccGuid(0x32595559);
  return g;
}

CMResolution::CMResolution() : subtype(SubtypeNone()) {}

// The cast widens before multiplying: 50000 x 50000 is 2500000000, too large for a 32-bit int.
CMResolution::CMResolution(int w, int h, const Guid& st)
    : width(w), height(h), subtype(st), area(static_cast<long long>(w) * h) {}

void CMResolution::ToString(char* out, size_t size) const {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d x %d", width, height);
  WriteFormatted(out, size, buf);
}

bool CMResolution::IsEqual(const CMResolution& o) const {
  return width == o.width && height == o.height && subtype == o.subtype && area == o.area;
}

void CMMediaType::ToString(char* out, size_t size) const {
  char name[256] = {};
  MediaTypeName(MediaTypeOfSubtype(subtype), name);
  name[sizeof name - 1] = 0;
  WriteFormatted(out, size, name);
}

// frameRates and frameIntervals are parallel, so both change at the same index. An interval of
// 330000 truncates to rate 30; a later 333333 also gives 30 and replaces it, being 0 rather than
// 3333 away from the nominal 333333. On a tie the earlier interval stays.
void CMResolution::AddInterval(long long interval) {
  const int fps = FpsFromInterval(interval);
  if (fps < 1 || fps > kMaxFrameRate) return;
  size_t i = 0;
  while (i < frameRates.size() && frameRates[i] > fps) ++i;
  if (i < frameRates.size() && frameRates[i] == fps) {
    const long long nominal = 10000000LL / fps;
    if (std::llabs(interval - nominal) < std::llabs(frameIntervals[i] - nominal)) frameIntervals[i] = interval;
    return;
  }
  frameRates.insert(frameRates.begin() + static_cast<long>(i), fps);
  frameIntervals.insert(frameIntervals.begin() + static_cast<long>(i), interval);
}

long long CMResolution::IntervalOf(int fps) const {
  for (size_t i = 0; i < frameRates.size(); ++i)
    if (frameRates[i] == fps) return frameIntervals[i];
  return 0;
}

bool CompareResolutionArea(const CMResolution& a, const CMResolution& b) { return a.area > b.area; }

// IsEqual ignores the rates, so a size reported once per rate collapses into a single entry.
void MergeResolution(const CMResolution& r, std::vector<CMResolution>& list) {
  for (auto& e : list) {
    if (!e.IsEqual(r)) continue;
    for (long long interval : r.frameIntervals) e.AddInterval(interval);
    return;
  }
  list.push_back(r);
}

// A group holds one subtype, so its first entry stands for the whole group; -1 tells
// GroupCapabilities to start a new one.
int FindMediaTypeBySubtype(const Guid& subtype,
                           const std::vector<std::vector<CMResolution>>& groups) {
  for (size_t i = 0; i < groups.size(); ++i)
    if (!groups[i].empty() && groups[i].front().subtype == subtype) return static_cast<int>(i);
  return -1;
}

int FpsFromInterval(long long interval) {
  if (interval <= 0) return 0;
  return static_cast<int>(10000000LL / interval);
}

MediaTypeList GroupCapabilities(const std::vector<video::MediaFormat>& caps) {
  std::vector<std::vector<CMResolution>> groups;
  for (const auto& cap : caps) {
    if (cap.structSize != 128) return {};
    if (cap.formatType != oskora::platform::kFormatVideoInfo) continue;
    CMResolution r(cap.width, cap.height, cap.subtype);
    // An interval outside the listed range still leaves the size in the group, just without a
    // rate.
    r.AddInterval(cap.frameInterval);
    int g = FindMediaTypeBySubtype(cap.subtype, groups);
    if (g < 0)
      groups.push_back({r});
    else
      MergeResolution(r, groups[g]);
  }
  for (auto& g : groups) std::stable_sort(g.begin(), g.end(), CompareResolutionArea);

  MediaTypeList out;
  // Moves matching groups to out and clears them, so the last pass, with null, picks up just what
  // the MJPG and YUY2 passes left.
  auto take = [&](const Guid* only) {
    for (auto& g : groups) {
      if (g.empty()) continue;
      if (only != nullptr && g.front().subtype != *only) continue;
      Guid st = g.front().subtype;
      out.emplace_back(std::move(g), st);
      g.clear();
    }
  };
  take(&SubtypeMjpg());
  take(&SubtypeYuy2());
  take(nullptr);
  return out;
}

long long ListedInterval(const MediaTypeList& types, const Guid& subtype, int width, int height, int fps) {
  for (const auto& mt : types) {
    if (mt.subtype != subtype) continue;
    for (const auto& r : mt.resolutions)
      if (r.width == width && r.height == height) return r.IntervalOf(fps);
  }
  return 0;
}

// The offset is 4 whatever the key's length: with key "vid", "x vid_1a2b" matches at 2 and is cut
// from 6, giving "1a2b". A tail shorter than 4 characters is returned as it is.
std::string CutIdInitial(const std::string& name, const char* key) {
  size_t pos = name.find(key);
  if (pos == std::string::npos || pos == 0) return {};
  size_t start = pos + 4;
  if (start >= name.size()) return {};
  return name.substr(start, 4);
}

std::string CutIdRescan(const std::string& name, const char* key) {
  size_t pos = name.find(key);
  if (pos == std::string::npos) return {};
  size_t start = pos + std::strlen(key);
  if (start >= name.size()) return {};
  return name.substr(start, 4);
}

// "1a2b" gives 6699; "12g4" stops at the g and gives 18.
int ParseHexId(const std::string& text) {
  // The leading hexadecimal digits, as a string-to-number read takes them.
  long v = 0;
  for (char c : text) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      break;
    v = v * 16 + d;
  }
  return static_cast<int>(v);
}

void CopyText(const std::string& text, char* out, size_t size) {
  if (out == nullptr || size == 0) return;
  size_t n = std::min(text.size(), size - 1);
  // text[n] is the first byte left out, so a continuation byte there means the cut falls inside a
  // character. For "aé" in a 3-byte buffer, n goes from 2 to 1 and just "a" is stored.
  if (n < text.size()) {
    // step back over continuation bytes so a character is never split
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(out, text.data(), n);
  out[n] = 0;
}

CMPinOut::CMPinOut(int idx)
    : index(idx), frameSink(std::make_unique<CSampleGrabberCBThread>()) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "Pin %d", idx);
  name = buf;
}

// Defaulted here because unique_ptr needs the sink's complete type to delete it, and the header
// only forward-declares it.
CMPinOut::~CMPinOut() = default;

void CMPinOut::ToString(char* out, size_t size) const { WriteFormatted(out, size, name.c_str()); }

void CMPinOut::SetMediaTypes(MediaTypeList list) {
  mediaTypes = std::move(list);
  formatsValid = true;
}

void CMPinOut::ClearMediaTypes() {
  mediaTypes.clear();
  formatsValid = false;
}

void CMPinOut::SetPin(video::IPin* p) {
  pin = p;
  hasPin = p != nullptr;
}

void CMPinOut::ReleasePin() {
  pin = nullptr;
  hasPin = false;
}

CMCamera::CMCamera() : stillCallback(std::make_unique<SampleGrabberCallback>()) {}

CMCamera::~CMCamera() {
  // Workers end before the record goes.
  for (auto& p : pins) p->frameSink->CloseThread();
  // Done in the body, while captureFilter still holds the device; members are destroyed
  // afterwards.
  if (xuCtrl != nullptr) {
    DestroyXuCtrl(xuCtrl);
    xuCtrl = nullptr;
  }
}

void CMCamera::ToString(char* out, size_t size) const { WriteFormatted(out, size, name.c_str()); }

// Appends, so a record that already has pins needs ClearPins first.
void CMCamera::BuildPins(int count) {
  pinsBuilt = true;
  for (int i = 0; i < count; ++i) pins.push_back(std::make_unique<CMPinOut>(i));
  pin0Sink = pins.empty() ? nullptr : pins[0]->frameSink.get();
}

void CMCamera::ClearPins() {
  pinsBuilt = false;
  // Cleared before the sinks are destroyed, so a later Pin0Sink() does not return a dangling
  // pointer.
  pin0Sink = nullptr;
  pins.clear();
}

void CMCamera::SetPinObjects(const std::vector<video::IPin*>& list) {
  for (size_t i = 0; i < list.size() && i < pins.size(); ++i) pins[i]->SetPin(list[i]);
}

void CMCamera::ReleasePins() {
  for (auto& p : pins) p->ReleasePin();
}

// Leaves the pins alone: their IPin pointers belong to the device, so ReleasePins has to accompany
// this.
void CMCamera::ReleaseCaptureFilter() {
  opened = false;
  // the extension-unit object borrows the device: it goes first
  if (xuCtrl != nullptr) {
    DestroyXuCtrl(xuCtrl);
    xuCtrl = nullptr;
  }
  captureFilter.reset();
}


}  // namespace zunds
