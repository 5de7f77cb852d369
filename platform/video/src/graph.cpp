// The capture graph: chains from a pin to a frame sink, run and stopped together.
#include <algorithm>
#include <mutex>

#include "v4l2_device.h"

namespace oskora::platform::video {
namespace {

using devio::V4l2Device;
using devio::V4l2Pin;

struct Chain {
  std::shared_ptr<ICaptureDevice> device;
  V4l2Pin* pin = nullptr;
  IFrameSink* sink = nullptr;
};

class Graph final : public IGraph {
 public:
  ~Graph() override { Stop(); }

  bool Connect(const std::shared_ptr<ICaptureDevice>& device, IPin* pin, IFrameSink* sink) override {
    auto* dev = dynamic_cast<V4l2Device*>(device.get());
    if (!dev || !pin || !sink || !dev->OwnsPin(pin)) return false;
    std::lock_guard<std::mutex> lock(mu_);
    for (const auto& c : chains_)
      if (c.pin == pin) return false;
    chains_.push_back({device, static_cast<V4l2Pin*>(pin), sink});
    return true;
  }

  void Disconnect(IPin* pin) override {
    std::vector<Chain> removed;
    {
      std::lock_guard<std::mutex> lock(mu_);
      auto it = std::stable_partition(chains_.begin(), chains_.end(), [&](const Chain& c) { return c.pin != pin; });
      removed.assign(it, chains_.end());
      chains_.erase(it, chains_.end());
    }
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

  bool Run() override {
    std::vector<Chain> chains;
    {
      std::lock_guard<std::mutex> lock(mu_);
      chains = chains_;
    }
    std::vector<V4l2Pin*> started;
    for (auto& c : chains) {
      if (c.pin->IsStreaming()) continue;
      if (!c.pin->StartStreaming(c.sink)) {
        for (auto* p : started) p->StopStreaming();
        return false;
      }
      started.push_back(c.pin);
    }
    running_ = true;
    return true;
  }

  void Stop() override {
    std::vector<Chain> chains;
    {
      std::lock_guard<std::mutex> lock(mu_);
      chains = chains_;
    }
    for (auto& c : chains) c.pin->StopStreaming();
    running_ = false;
  }

  bool IsRunning() const override { return running_.load(); }

 private:
  std::mutex mu_;  // the chain list only; never held while a stream starts or stops
  std::vector<Chain> chains_;
  std::atomic<bool> running_{false};
};

}  // namespace

std::unique_ptr<IGraph> CreateGraph() { return std::make_unique<Graph>(); }

}  // namespace oskora::platform::video
