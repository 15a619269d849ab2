#pragma once

#include "Device/Common/SyncEvent.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>

// A fixed ring of N slots holding at most N - 1 elements: full when one more push would
// make the write index meet the read index. Producers on any thread may push; every
// successful push signals `event`, on which the single consumer sleeps.
template <typename T, size_t N>
class ThreadSafeQueue
{
    static_assert(N >= 2, "a ring needs a free slot to tell full from empty");

public:
    // False when the queue is full: nothing changes and nobody is woken.
    bool Push(const T& item)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            const uint64_t next = (writeIndex + 1) % N;
            if (next == readIndex)
                return false;
            items[writeIndex] = item;
            writeIndex = next;
        }
        event.Signal();
        return true;
    }

    // False when empty; the output is then untouched. A slot keeps its copy after a pop.
    bool Pop(T& out)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (readIndex == writeIndex)
            return false;
        out = items[readIndex];
        readIndex = (readIndex + 1) % N;
        return true;
    }

    // As Pop, but the element stays: the copy is what the next Pop returns.
    bool Peek(T& out)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (readIndex == writeIndex)
            return false;
        out = items[readIndex];
        return true;
    }

    bool IsEmpty()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return readIndex == writeIndex;
    }

    SyncEvent event;

private:
    // Several producers and the consumer share the indices and slots; one lock keeps a
    // slot fully written before the index that publishes it moves.
    std::mutex mutex;
    std::array<T, N> items {};
    uint64_t writeIndex = 0;
    uint64_t readIndex = 0;
};
