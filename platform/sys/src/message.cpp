/*
 * Gives each thread that asks for one its own message queue and lets other threads post to it by
 * thread id. A thread-local holder owns the queue; the registry has only weak pointers for lookup.
 * The first message to arrive makes an eventfd readable and the removal of the last one clears it,
 * so a wait can poll that descriptor in place of the queue. Posting by id fails until the target
 * thread has created its queue.
 */
#include <cerrno>
#include <deque>
#include <exception>
#include <system_error>
#include <unordered_map>

#include "sys_internal.h"

namespace oskora::platform::sys {

struct MessageQueue::Impl {
  mutable std::mutex mutex;
  std::deque<Message> messages;
  std::shared_ptr<detail::WaitObject> wake;  // set exactly while messages wait
};

namespace {

struct Registry {
  std::mutex mutex;
  std::unordered_map<uint64_t, std::weak_ptr<MessageQueue>> queues;
};

// Never destroyed: threads may end after static destruction began.
Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

struct QueueHolder {
  std::shared_ptr<MessageQueue> queue;
  uint64_t id = 0;
  // Runs at thread exit and unregisters the id before the queue pointer is released. A poster that
  // already got a shared pointer can still finish its Post.
  ~QueueHolder() {
    if (!queue) return;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.queues.erase(id);
  }
};
thread_local QueueHolder t_queue;

class WakeHandle : public WaitHandle {
 public:
  explicit WakeHandle(std::shared_ptr<detail::WaitObject> obj) : WaitHandle(std::move(obj)) {}
};

}  // namespace

MessageQueue::MessageQueue() : impl_(new Impl) {
  impl_->wake = std::make_shared<detail::WaitObject>();
  if (!detail::InitWaitObject(impl_->wake.get(), false, false)) throw std::system_error(errno, std::generic_category());
}

MessageQueue::~MessageQueue() = default;

std::shared_ptr<MessageQueue> MessageQueue::ForCurrentThread() {
  if (!t_queue.queue) {
    std::shared_ptr<MessageQueue> q;
    try {
      q.reset(new MessageQueue);
    } catch (const std::exception&) {
      return nullptr;  // no descriptor or memory for a queue: callers report failure
    }
    uint64_t id = CurrentThreadId();
    Registry& r = TheRegistry();
    {
      std::lock_guard<std::mutex> lock(r.mutex);
      r.queues[id] = q;
    }
    // The holder is filled after the registry insert: if that throws, the queue member stays empty
    // and the destructor erases nothing.
    t_queue.id = id;
    t_queue.queue = std::move(q);
  }
  return t_queue.queue;
}

std::shared_ptr<MessageQueue> MessageQueue::ForThread(uint64_t threadId) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.queues.find(threadId);
  return it == r.queues.end() ? nullptr : it->second.lock();
}

void MessageQueue::Post(Message msg) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->messages.push_back(std::move(msg));
  // Only the step from 0 to 1 signals. Three posts write once, and the Peek that removes the third
  // message reads once; doing both under the mutex keeps descriptor and deque in agreement.
  if (impl_->messages.size() == 1) impl_->wake->Signal();
}

bool MessageQueue::Peek(Message* out, bool remove) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (impl_->messages.empty()) return false;
  if (!remove) {
    if (out) *out = impl_->messages.front();
    return true;
  }
  // A null out with remove set discards the front message.
  if (out) *out = std::move(impl_->messages.front());
  impl_->messages.pop_front();
  if (impl_->messages.empty()) impl_->wake->Consume();
  return true;
}

size_t MessageQueue::Size() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->messages.size();
}

// The returned handle shares ownership of the eventfd, so it stays pollable even after the queue
// is gone.
WaitHandle MessageQueue::WakeUpHandle() const { return WakeHandle(impl_->wake); }

bool PostThreadMessage(uint64_t threadId, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  auto q = MessageQueue::ForThread(threadId);
  if (!q) return false;
  Message m;
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  q->Post(std::move(m));
  return true;
}

void PostQuitMessage(int exitCode) {
  auto q = MessageQueue::ForCurrentThread();
  if (!q) return;
  Message m;
  m.message = kMsgQuit;
  // Sign-extended to pointer width: -1 becomes all ones, and narrowing it back to int gives -1
  // again.
  m.wParam = static_cast<uintptr_t>(static_cast<intptr_t>(exitCode));
  q->Post(std::move(m));
}

bool PeekMessage(Message* out, bool remove) {
  auto q = MessageQueue::ForCurrentThread();
  return q && q->Peek(out, remove);
}

void DispatchMessage(const Message& msg) {
  if (msg.target) msg.target(msg);
}

}  // namespace oskora::platform::sys
