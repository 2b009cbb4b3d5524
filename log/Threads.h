#pragma once
// The two small threading classes of the logger: a lock (Win32Semaphore) and
// a thread that runs one call of a target object (CallThread).
#include <exception>
#include <mutex>
#include <thread>

namespace kova {

// A plain, unnamed lock. A failed wait prints its outcome and carries on as
// if the lock were held.
class Win32Semaphore {
public:
    Win32Semaphore() = default;
    Win32Semaphore(const Win32Semaphore&) = delete;
    Win32Semaphore& operator=(const Win32Semaphore&) = delete;

    void wait();
    void release();

    // Waits on construction, releases on destruction.
    class Guard {
    public:
        explicit Guard(Win32Semaphore& lock) : lock_(lock) { lock_.wait(); }
        ~Guard() { lock_.release(); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        Win32Semaphore& lock_;
    };

private:
    std::mutex mutex_;
    bool held_ = false; // false when the last wait failed: release does nothing then
};

// What a CallThread runs: run with the argument; an error escaping run is
// handed to error on the same thread.
class ThreadTarget {
public:
    virtual ~ThreadTarget() = default;
    virtual void run(void* argument) = 0;
    virtual void error(std::exception_ptr failure) = 0;
};

// One thread at a time. Starting again first waits for the earlier thread.
// The owner joins the last thread at the latest when the object goes away,
// so no thread outlives it.
class CallThread {
public:
    CallThread() = default;
    CallThread(ThreadTarget* target, void* argument) : target_(target), argument_(argument) {}
    ~CallThread() { join(); }
    CallThread(const CallThread&) = delete;
    CallThread& operator=(const CallThread&) = delete;

    void setTarget(ThreadTarget* target, void* argument);
    // Waits for an earlier thread, then starts a new one running the target.
    void start();
    void start(ThreadTarget* target, void* argument);
    // Waits for the current thread, if any.
    void join();
    bool joinable() const { return thread_.joinable(); }
    std::thread::id id() const { return thread_.get_id(); }

private:
    ThreadTarget* target_ = nullptr;
    void* argument_ = nullptr;
    std::thread thread_;
};

} // namespace kova
