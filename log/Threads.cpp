/*
 * Implements a lock that remembers whether it was obtained, and a thread wrapper that joins its
 * previous thread before its target changes or a new run starts.
 */
#include "log/Threads.h"

#include <cstdio>
#include <system_error>

namespace kova {

void Win32Semaphore::wait()
{
    try {
        mutex_.lock();
        held_ = true;
    } catch (const std::system_error&) {
        // Written straight to standard output: the console writer may itself
        // be in use on another thread.
        std::fputs("Win32Semaphore::wait() returned : WAIT_FAILED\n", stdout);
        std::fflush(stdout);
    }
}

void Win32Semaphore::release()
{
    if (held_) {
        // Cleared while the mutex is still held; after the unlock another thread may already have
        // set it.
        held_ = false;
        mutex_.unlock();
    }
}

void CallThread::setTarget(ThreadTarget* target, void* argument)
{
    join();
    target_ = target;
    argument_ = argument;
}

void CallThread::start(ThreadTarget* target, void* argument)
{
    setTarget(target, argument);
    start();
}

void CallThread::start()
{
    join();
    if (target_ == nullptr) return;
    // Local copies let the new thread run without reading this object's members.
    ThreadTarget* target = target_;
    void* argument = argument_;
    thread_ = std::thread([target, argument] {
        try {
            target->run(argument);
        } catch (...) {
            target->error(std::current_exception());
        }
    });
}

void CallThread::join()
{
    // A thread cannot join itself, so a call from the running target returns without waiting.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

} // namespace kova
