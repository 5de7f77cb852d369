// Engine records: resolutions, media types, pins, cameras and stream parameters.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "oskora/platform/video.h"

class IXuCtrl;

namespace zunds {

using oskora::platform::Guid;
namespace video = oskora::platform::video;

class CSampleGrabberCBThread;
class SampleGrabberCallback;

constexpr int kMaxStreams = 3;
constexpr int kMaxPins = 16;
constexpr int kMaxFrameRate = 1000;  // a device interval of a faster rate is not listed

// MEDIASUBTYPE_None
const Guid& SubtypeNone();
const Guid& SubtypeMjpg();
const Guid& SubtypeYuy2();

class CMBaseObject {
 public:
  virtual void ToString(char* out, size_t size) const = 0;

 protected:
  ~CMBaseObject() = default;
};

class CMResolution : public CMBaseObject {
 public:
  CMResolution();
  CMResolution(int w, int h, const Guid& st);
  void ToString(char* out, size_t size) const override;
  bool IsEqual(const CMResolution& o) const;
  // Lists the whole rate of a device frame interval (100 ns units), unless it is below 1
  // or above kMaxFrameRate. Of two intervals with one whole rate the one nearer to
  // 1e7 / rate stays.
  void AddInterval(long long interval100ns);
  // The device interval a listed rate came from; 0 when the rate is not listed.
  long long IntervalOf(int fps) const;
  const Guid& GetSubtype() const { return subtype; }

  int width = 0;
  int height = 0;
  std::vector<int> frameRates;             // highest first, each once
  std::vector<long long> frameIntervals;   // the device interval of each rate
  Guid subtype;
  long long area = 0;
};

class CMMediaType : public CMBaseObject {
 public:
  CMMediaType() = default;
  CMMediaType(std::vector<CMResolution> res, const Guid& st)
      : subtype(st), resolutions(std::move(res)) {}
  void ToString(char* out, size_t size) const override;
  const Guid& GetSubtype() const { return subtype; }

  Guid subtype;
  std::vector<CMResolution> resolutions;
};

using MediaTypeList = std::vector<CMMediaType>;

bool CompareResolutionArea(const CMResolution& a, const CMResolution& b);
// Appends r, or adds its frame intervals to an equal resolution already in the list.
void MergeResolution(const CMResolution& r, std::vector<CMResolution>& list);
int FindMediaTypeBySubtype(const Guid& subtype, const std::vector<std::vector<CMResolution>>& groups);

// The whole frame rate of a device interval (100 ns units): 333333 gives 30, 333334
// gives 29; 0 for a non-positive interval.
int FpsFromInterval(long long interval100ns);

// Groups capabilities by subtype, one resolution per size holding the rates of all its
// capabilities, sorts each group by area (stable, largest first) and orders the groups
// MJPG, YUY2, then first appearance. Capabilities whose structure size is not 128 give an
// empty list.
MediaTypeList GroupCapabilities(const std::vector<video::MediaFormat>& caps);

// The device interval listed for that rate of that subtype and size; 0 when the rate is
// not listed there.
long long ListedInterval(const MediaTypeList& types, const Guid& subtype, int width, int height, int fps);

// VID/PID text cut from a display name. The enumeration rule takes the 4 characters
// that start 4 after the first "vid" found past position 0; the re-enumeration rule the
// 4 after the first "vid_" anywhere.
std::string CutIdInitial(const std::string& displayName, const char* key);  // key "vid"/"pid"
std::string CutIdRescan(const std::string& displayName, const char* key);   // key "vid_"/"pid_"
// Hexadecimal text to a number; 0 for empty or non-numeric text.
int ParseHexId(const std::string& text);

// Writes text into a caller buffer of `size` bytes, cut on a UTF-8 boundary.
void CopyText(const std::string& text, char* out, size_t size);

struct StreamParams {
  int mediaType = 0;
  int width = 0;
  int height = 0;
  int fps = 0;
  bool enable = false;
};

class CMPinOut : public CMBaseObject {
 public:
  explicit CMPinOut(int idx);
  ~CMPinOut();
  CMPinOut(const CMPinOut&) = delete;
  CMPinOut& operator=(const CMPinOut&) = delete;

  void ToString(char* out, size_t size) const override;
  void SetMediaTypes(MediaTypeList list);
  void ClearMediaTypes();
  void SetPin(video::IPin* p);
  void ReleasePin();

  int index;
  std::string name;
  bool formatsValid = false;
  MediaTypeList mediaTypes;
  bool hasPin = false;
  video::IPin* pin = nullptr;  // owned by the bound device
  bool grabberAdded = false;   // a chain from this pin to frameSink is in the graph
  std::unique_ptr<CSampleGrabberCBThread> frameSink;
};

class CMCamera : public CMBaseObject {
 public:
  CMCamera();
  ~CMCamera();
  CMCamera(const CMCamera&) = delete;
  CMCamera& operator=(const CMCamera&) = delete;

  void ToString(char* out, size_t size) const override;
  void BuildPins(int count);
  void ClearPins();
  void SetPinObjects(const std::vector<video::IPin*>& list);
  void ReleasePins();
  void ReleaseCaptureFilter();
  CSampleGrabberCBThread* Pin0Sink() const { return pin0Sink.load(); }

  int id = -1;
  std::string name;
  std::string displayName;
  std::string pidText;
  std::string vidText;
  bool pinsBuilt = false;
  std::vector<std::unique_ptr<CMPinOut>> pins;
  std::atomic<CSampleGrabberCBThread*> pin0Sink{nullptr};  // pins[0]'s sink once built
  bool opened = false;
  std::shared_ptr<video::ICaptureDevice> captureFilter;
  IXuCtrl* xuCtrl = nullptr;
  MediaTypeList mediaTypes;
  std::atomic<int> streamCount{0};  // also read without the engine lock
  std::array<MediaTypeList, kMaxStreams> streamMediaTypes;
  std::array<StreamParams, kMaxStreams> streamParams;
  bool hasStillPin = false;
  bool stillChain = false;  // still pin → stillCallback is in the graph
  std::unique_ptr<SampleGrabberCallback> stillCallback;
  MediaTypeList stillMediaTypes;
  StreamParams stillParams;
  // Engine bookkeeping, under the engine lock: a chain operation holds the camera, and
  // the stop or close asked for from inside the frame callback.
  bool claimed = false;
  int request = 0;
};

}  // namespace zunds
