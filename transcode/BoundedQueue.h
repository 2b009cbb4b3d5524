#pragma once
// The queue that joins the stages of a conversion: one stage pushes, the
// next one pops, each on its own thread. A queue holds up to its capacity
// (items, or bytes with a weight function) and a push waits while it is
// full. The queues of one conversion share a QueueGroup: a consumer that
// waits on an empty queue marks the group as starving, and queues made
// `yielding` then take items beyond their capacity, so that a stage that
// feeds several queues cannot stall the one being waited for (the muxer
// asks for the tracks in its own order). stop() ends every wait at once.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace kova {

class QueueGroup {
public:
    // Every push and pop of the group's queues returns false from now on.
    void stop()
    {
        {
            std::lock_guard<std::mutex> guard(lock_);
            stopped_ = true;
        }
        changed_.notify_all();
    }
    bool stopped()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return stopped_;
    }

private:
    template <class T>
    friend class BoundedQueue;
    std::mutex lock_;
    std::condition_variable changed_;
    int starving_ = 0;
    bool stopped_ = false;
};

template <class T>
class BoundedQueue {
public:
    using Weight = std::function<std::size_t(const T&)>;

    BoundedQueue(std::shared_ptr<QueueGroup> group, std::size_t capacity, bool yielding = false, Weight weight = {})
        : group_(std::move(group)), capacity_(capacity), yielding_(yielding), weight_(std::move(weight))
    {}
    BoundedQueue(const BoundedQueue&) = delete;
    BoundedQueue& operator=(const BoundedQueue&) = delete;

    // Waits for room; false when the group was stopped (the item is dropped).
    bool push(T item)
    {
        std::unique_lock<std::mutex> guard(group_->lock_);
        group_->changed_.wait(
            guard, [&] { return group_->stopped_ || load_ < capacity_ || (yielding_ && group_->starving_ > 0); });
        if (group_->stopped_) return false;
        load_ += weigh(item);
        items_.push_back(std::move(item));
        guard.unlock();
        group_->changed_.notify_all();
        return true;
    }

    // Waits for an item; false at the end (closed and empty) or when the
    // group was stopped.
    bool pop(T& out)
    {
        std::unique_lock<std::mutex> guard(group_->lock_);
        if (items_.empty() && !closed_ && !group_->stopped_) {
            ++group_->starving_;
            group_->changed_.notify_all();
            group_->changed_.wait(guard, [&] { return group_->stopped_ || closed_ || !items_.empty(); });
            --group_->starving_;
        }
        if (group_->stopped_ || items_.empty()) return false;
        out = std::move(items_.front());
        items_.pop_front();
        load_ -= weigh(out);
        guard.unlock();
        group_->changed_.notify_all();
        return true;
    }

    // No more items come: pop() returns what is left, then false.
    void close()
    {
        {
            std::lock_guard<std::mutex> guard(group_->lock_);
            closed_ = true;
        }
        group_->changed_.notify_all();
    }

    std::size_t size()
    {
        std::lock_guard<std::mutex> guard(group_->lock_);
        return items_.size();
    }

private:
    std::size_t weigh(const T& item) const { return weight_ ? weight_(item) : 1; }

    std::shared_ptr<QueueGroup> group_;
    std::size_t capacity_;
    bool yielding_;
    Weight weight_;
    std::deque<T> items_;
    std::size_t load_ = 0;
    bool closed_ = false;
};

} // namespace kova
