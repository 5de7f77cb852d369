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
constexpr int kMaxFrameRate = 1000;  // bounds a frame-rate list built from a device interval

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
  void SetFpsList(std::vector<int> rates) { frameRates = std::move(rates); }
  const Guid& GetSubtype() const { return subtype; }

  int width = 0;
  int height = 0;
  std::vector<int> frameRates;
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
void AddResolutionUnique(const CMResolution& r, std::vector<CMResolution>& list);
int FindMediaTypeBySubtype(const Guid& subtype, const std::vector<std::vector<CMResolution>>& groups);

// Frame rates for one capability: whole rates from 1e7/interval down to 1, at most
// kMaxFrameRate entries; empty for a non-positive interval.
std::vector<int> FpsListFromInterval(long long interval100ns);

// Groups capabilities by subtype (first duplicate wins), sorts each group by area
// (stable, largest first) and orders the groups MJPG, YUY2, then first appearance.
// Capabilities whose structure size is not 128 give an empty list.
MediaTypeList GroupCapabilities(const std::vector<video::MediaFormat>& caps);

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
