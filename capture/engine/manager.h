// The camera manager: the camera list, the one graph and every operation on them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "records.h"
#include "zuncamera.h"

namespace zunds {

using DeviceLister = std::function<bool(std::vector<video::DeviceInfo>*)>;
using XuFactory = std::function<IXuCtrl*(int vid, int pid, video::ICaptureDevice* device)>;
using CameraRef = std::shared_ptr<CMCamera>;
using CameraList = std::vector<CameraRef>;

class RequestThread;

// Sets the pin's format and reads it back: false for a zero rate, a refused format, or a
// read-back whose subtype, size or whole frame rate differs. The interval asked for is the
// one the pin's lists hold for fps (ListedInterval), 1e7 / fps for a rate not listed. A
// format that is not a video-info format is left as it is (true).
bool SetPinFormat(video::IPin* pin, int width, int height, int fps, const Guid& subtype,
                  const MediaTypeList& listed);

// Locking: the engine lock (Mutex()) guards the list, the records and the graph pointer,
// and is never held while a streaming thread or a pin worker is joined or the program is
// called. An operation that builds or tears down a camera's chains claims the camera
// first: a stop, a close, a removal or the uninitialisation waits (without any lock) for
// the operation under way on it, while an open or a start answers false at once.
// Called from inside PreviewCallback, a stop, a close or the uninitialisation marks the
// camera (or every camera) so that its frames stop at once, hands the work to the
// engine's request thread and returns.
class CMCameraManager {
 public:
  CMCameraManager();
  ~CMCameraManager();

  // Lifecycle (the exports' init and uninit). Uninit stops and closes every camera and
  // joins every thread the engine started.
  bool Init();
  void Uninit();

  bool OnDeviceChanged(bool* changed);

  bool OpenCamera(int camera);
  bool CloseCamera(int camera);
  bool SetPreviewCallback(int camera, int pin, PreviewCallback cb);
  bool StartPreview(int camera);
  bool StopPreview(int camera);
  bool CaptureStillImage(int camera);
  // The same on a record: false once it has left the list.
  bool StartPreview(const CameraRef& cam);
  bool StopPreview(const CameraRef& cam);
  // Lock-free: reads the published list.
  // intervalFps, when given: GetIntervalFPS.
  bool GetFpsBps(int camera, int stream, double* fps, double* bps, double* intervalFps = nullptr);

  // Under the engine lock.
  bool IsValidCamera(int camera) const;
  bool IsValidStream(int camera, int stream) const;
  bool GetCameraCount(std::vector<std::string>* names) const;
  CMCamera* Camera(int camera) const;  // null for an invalid id
  CameraRef Record(int camera) const;  // null for an invalid id
  bool IsListed(const CMCamera* cam) const;
  IXuCtrl* GetXuCtrl(int camera) const;
  bool IsValidPin(int camera, int pin);

  std::mutex& Mutex() { return mutex_; }

  // Seams for tests.
  void SetDeviceLister(DeviceLister lister);
  void SetXuFactory(XuFactory factory);
  int PauseMs() const { return pauseMs_; }
  void SetPauseMs(int ms) { pauseMs_ = ms; }
  std::shared_ptr<const CameraList> Published() const;

  // The request thread's work: the stops, closes and uninitialisation asked for from
  // inside PreviewCallback.
  void RunRequests();

 private:
  using Lock = std::unique_lock<std::mutex>;
  enum Request { kNoRequest = 0, kStopRequest = 1, kCloseRequest = 2 };
  class Claim;

  // Runs op on the camera the id names once no other operation holds it (requests asked
  // for from inside the frame callback are carried out first).
  bool WithClaimedId(int camera, const std::function<bool(CMCamera&, Lock&)>& op);
  bool ListDevices(std::vector<video::DeviceInfo>* out);
  void Publish();
  bool BuildPinFormats(CMCamera& cam);
  void CreateXuCtrl(CMCamera& cam, const std::shared_ptr<video::ICaptureDevice>& dev);
  bool StartClaimed(CMCamera& cam, Lock& lock);
  bool StopClaimed(CMCamera& cam, Lock& lock);
  bool StartStream(CMCamera& cam, int pin, const Guid& subtype, int w, int h, int fps);
  bool AddGrabberChain(CMCamera& cam, int pin, int w, int h, const Guid& subtype);
  bool RemoveGrabberChain(CMCamera& cam, int pin, Lock& lock);
  bool StopStreams(CMCamera& cam, Lock& lock);
  void RemoveStillChain(CMCamera& cam, Lock& lock);
  void EndWorker(CMCamera& cam, Lock& lock);
  bool CloseClaimed(CMCamera& cam, Lock& lock);
  void TearDown(CMCamera& cam, Lock& lock);
  void TearDownAll();
  void Pause(Lock& lock);
  bool Request(int camera, int request);
  void RequestUninit();
  void Mute(CMCamera& cam);
  void Post();
  void RunRequestsHere();
  void RunLeftRequests();
  void DoRequest(CMCamera& cam, Lock& lock);
  void StopRequestThread();

  mutable std::mutex mutex_;
  std::condition_variable unclaimed_;  // a claim ended; with mutex_
  std::mutex noticeMutex_;             // one list rebuild at a time; never held while joining
  bool enumerated_ = false;
  CameraList cameras_;
  std::shared_ptr<video::IGraph> graph_;
  std::shared_ptr<const CameraList> published_;
  DeviceLister lister_;
  XuFactory xuFactory_;
  int pauseMs_ = 100;

  bool uninitRequested_ = false;           // under mutex_
  std::atomic<bool> requestsPending_{false};
  std::mutex postMutex_;                   // starting and feeding the request thread
  bool acceptPosts_ = true;                // under postMutex_
  std::unique_ptr<RequestThread> requests_;
};

// The process-wide engine.
CMCameraManager& Manager();

}  // namespace zunds
