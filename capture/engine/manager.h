// The camera manager: the camera list, the one graph and every operation on them.
#pragma once

#include <atomic>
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
using CameraList = std::vector<std::shared_ptr<CMCamera>>;

class CMCameraManager {
 public:
  CMCameraManager();
  ~CMCameraManager();

  // Lifecycle (the exports' init and uninit).
  bool Init();
  void Uninit();

  bool OnDeviceChanged(bool* changed);  // takes the locks itself

  // Operations that build, run or tear down chains; each takes the locks itself.
  bool OpenCamera(int camera);
  bool CloseCamera(int camera);
  bool SetPreviewCallback(int camera, int pin, PreviewCallback cb);
  bool StartPreview(int camera);
  bool StopPreview(int camera);
  bool CaptureStillImage(int camera);
  // Lock-free: reads the published list.
  bool GetFpsBps(int camera, int stream, double* fps, double* bps);

  // Under the engine lock.
  bool IsValidCamera(int camera) const;
  bool IsValidStream(int camera, int stream) const;
  bool GetCameraCount(std::vector<std::string>* names) const;
  CMCamera* Camera(int camera) const;  // null for an invalid id
  IXuCtrl* GetXuCtrl(int camera) const;
  bool IsValidPin(int camera, int pin);

  std::mutex& Mutex() { return mutex_; }

  // Seams for tests.
  void SetDeviceLister(DeviceLister lister);
  void SetXuFactory(XuFactory factory);
  int PauseMs() const { return pauseMs_; }
  void SetPauseMs(int ms) { pauseMs_ = ms; }
  std::shared_ptr<const CameraList> Published() const;

 private:
  using Lock = std::unique_lock<std::mutex>;

  bool ListDevices(std::vector<video::DeviceInfo>* out);
  void Publish();
  bool BuildPinFormats(CMCamera& cam);
  void CreateXuCtrl(CMCamera& cam, const std::shared_ptr<video::ICaptureDevice>& dev);
  bool StartStream(CMCamera& cam, int pin, const Guid& subtype, int w, int h, int fps);
  bool AddGrabberChain(CMCamera& cam, int pin, int w, int h, const Guid& subtype);
  bool RemoveGrabberChain(CMCamera& cam, int pin);
  bool StopStreams(CMCamera& cam, Lock& lock);
  void RemoveStillChain(CMCamera& cam);
  bool CloseCameraLocked(CMCamera& cam);
  void Pause(Lock& lock);
  void StopAndCloseAll(std::vector<CSampleGrabberCBThread*>* workers);

  std::mutex opMutex_;  // serialises chain operations; taken before mutex_
  mutable std::mutex mutex_;
  bool enumerated_ = false;
  CameraList cameras_;
  std::unique_ptr<video::IGraph> graph_;
  std::shared_ptr<const CameraList> published_;
  DeviceLister lister_;
  XuFactory xuFactory_;
  int pauseMs_ = 100;
};

// The process-wide engine.
CMCameraManager& Manager();

}  // namespace zunds
