#pragma once

#include <chrono>
#include <thread>

// Waits for a condition with a deadline instead of sleeping a fixed time; returns whether
// it came. It does not dispatch messages: tests that drive a message loop wait with
// MessageLoopFixture::WaitFor instead.
template <typename Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(5))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::yield();
    }
    return true;
}
