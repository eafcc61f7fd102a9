#pragma once
// A way to wait, handed to background loops so that tests can replace real sleeps with a
// manual clock. Empty: the thread's real sleep.

#include <chrono>
#include <functional>
#include <thread>

namespace velk {

using Sleeper = std::function<void(std::chrono::milliseconds)>;

inline void sleep_with(Sleeper const& sleep, std::chrono::milliseconds duration)
{
    if (sleep)
        sleep(duration);
    else
        std::this_thread::sleep_for(duration);
}

} // namespace velk
