// The way a plain library callback reaches its object: through a process-wide pointer,
// with a pass held for as long as the callback uses the object. Closing the gate for an
// object clears the pointer and blocks until every pass to that object is given back, so
// the object can be destroyed safely afterwards.
#ifndef OSKORA_CALLBACKGATE_H
#define OSKORA_CALLBACKGATE_H

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

template <typename T>
class CallbackGate {
public:
    explicit CallbackGate(std::atomic<T*>& target) : m_target(target) {}
    CallbackGate(const CallbackGate&) = delete;
    CallbackGate& operator=(const CallbackGate&) = delete;

    class Pass {
    public:
        Pass(CallbackGate* gate, T* object) : m_gate(gate), m_object(object) {}
        Pass(Pass&& other) noexcept : m_gate(other.m_gate), m_object(other.m_object)
        {
            other.m_object = nullptr;
        }
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;
        Pass& operator=(Pass&&) = delete;
        ~Pass()
        {
            if (m_object)
                m_gate->Leave(m_object);
        }
        explicit operator bool() const { return m_object != nullptr; }
        T* operator->() const { return m_object; }
        T* get() const { return m_object; }

    private:
        CallbackGate* m_gate;
        T* m_object;
    };

    // The current object with a pass to it; an empty pass when there is none.
    Pass Enter()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        T* object = m_target.load();
        if (object) {
            m_passes.push_back(object);
            HeldHere().push_back(object);
        }
        return Pass(this, object);
    }

    // Clears the pointer when it names object, then waits until no other thread holds a
    // pass to object. A callback that closes its own object's gate does not wait for itself.
    void Close(T* object)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        T* expected = object;
        m_target.compare_exchange_strong(expected, nullptr);
        const auto mine = std::count(HeldHere().begin(), HeldHere().end(), object);
        m_released.wait(lock, [&] {
            return std::count(m_passes.begin(), m_passes.end(), object) == mine;
        });
    }

private:
    void Leave(T* object)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_passes.erase(std::find(m_passes.begin(), m_passes.end(), object));
        std::vector<T*>& held = HeldHere();
        held.erase(std::find(held.begin(), held.end(), object));
        m_released.notify_all();
    }

    static std::vector<T*>& HeldHere()
    {
        thread_local std::vector<T*> held;
        return held;
    }

    std::atomic<T*>& m_target;
    std::mutex m_mutex;
    std::condition_variable m_released;
    std::vector<T*> m_passes; // one entry per pass out
};

#endif
