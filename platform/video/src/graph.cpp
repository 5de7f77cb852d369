// The capture graph: chains from a pin to a frame sink, run and stopped together or one
// device at a time.
#include <algorithm>
#include <mutex>

#include "v4l2_device.h"

namespace oskora::platform::video {
namespace {

using devio::V4l2Device;
using devio::V4l2Pin;

// The shared_ptr keeps the device alive while the chain is listed or copied. The sink is only
// borrowed, so it must outlive the chain's streaming.
struct Chain {
  std::shared_ptr<ICaptureDevice> device;
  V4l2Pin* pin = nullptr;
  IFrameSink* sink = nullptr;
};

class Graph final : public IGraph {
 public:
  ~Graph() override { Stop(); }

  bool Connect(const std::shared_ptr<ICaptureDevice>& device, IPin* pin, IFrameSink* sink) override {
    // A null device or another ICaptureDevice implementation gives nullptr here and is refused.
    // The OwnsPin test is what makes the static_cast to V4l2Pin below valid.
    auto* dev = dynamic_cast<V4l2Device*>(device.get());
    if (!dev || !pin || !sink || !dev->OwnsPin(pin)) return false;
    std::lock_guard<std::mutex> lock(mu_);
    // A pin feeds one sink at a time, so a second Connect fails until the pin is disconnected. A
    // new chain does not stream until Run or RunDevice.
    for (const auto& c : chains_)
      if (c.pin == pin) return false;
    chains_.push_back({device, static_cast<V4l2Pin*>(pin), sink});
    return true;
  }

  void Disconnect(IPin* pin) override {
    std::vector<Chain> removed;
    {
      std::lock_guard<std::mutex> lock(mu_);
      // The stable partition keeps the remaining chains in connection order, which is also their
      // start order: removing B from A, B, C leaves A, C.
      auto it = std::stable_partition(chains_.begin(), chains_.end(), [&](const Chain& c) { return c.pin != pin; });
      removed.assign(it, chains_.end());
      chains_.erase(it, chains_.end());
    }
    // Stopping waits for the streaming thread, and a sink on that thread may be calling into this
    // graph, so waiting under mu_ could deadlock. The removed copies hold their devices until this
    // is done.
    for (auto& c : removed) c.pin->StopStreaming();
  }

  void DisconnectAll(ICaptureDevice* device) override {
    std::vector<Chain> removed;
    {
      std::lock_guard<std::mutex> lock(mu_);
      auto it = std::stable_partition(chains_.begin(), chains_.end(),
                                      [&](const Chain& c) { return c.device.get() != device; });
      removed.assign(it, chains_.end());
      chains_.erase(it, chains_.end());
    }
    for (auto& c : removed) c.pin->StopStreaming();
  }

  bool Run() override { return Start(Chains(nullptr)); }
  bool RunDevice(ICaptureDevice* device) override { return device && Start(Chains(device)); }
  void Stop() override { Halt(Chains(nullptr)); }
  void StopDevice(ICaptureDevice* device) override {
    if (device) Halt(Chains(device));
  }

  bool IsRunning() const override {
    std::lock_guard<std::mutex> lock(mu_);
    return std::any_of(chains_.begin(), chains_.end(), [](const Chain& c) { return c.pin->IsStreaming(); });
  }

 private:
  // The chains of the device, or all of them; each holds its device while it is used.
  std::vector<Chain> Chains(ICaptureDevice* device) const {
    // Callers work on this copy after the lock is released, so a chain connected later is not part
    // of their call.
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<Chain> out;
    for (const auto& c : chains_)
      if (!device || c.device.get() == device) out.push_back(c);
    return out;
  }

  // On a failure, stops just the chains this call started. If A already streams, B starts and C
  // fails, then B is stopped and A runs on. An empty list succeeds.
  static bool Start(const std::vector<Chain>& chains) {
    std::vector<V4l2Pin*> started;
    for (const auto& c : chains) {
      if (c.pin->IsStreaming()) continue;
      if (!c.pin->StartStreaming(c.sink)) {
        for (auto* p : started) p->StopStreaming();
        return false;
      }
      started.push_back(c.pin);
    }
    return true;
  }

  static void Halt(const std::vector<Chain>& chains) {
    for (const auto& c : chains) c.pin->StopStreaming();
  }

  mutable std::mutex mu_;  // the chain list only; never held while a stream starts or stops
  std::vector<Chain> chains_;
};

}  // namespace

std::unique_ptr<IGraph> CreateGraph() { return std::make_unique<Graph>(); }

}  // namespace oskora::platform::video
