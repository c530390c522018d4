#pragma once
// Waiting for an event another thread brings about: the condition is polled
// until it holds. The limit is long, a guard against a hang rather than a
// measure: a loaded machine makes the wait longer, never the test fail.

#include <chrono>
#include <functional>
#include <thread>

namespace testsupport {

inline constexpr std::chrono::seconds kEventLimit{60};

// True once condition() holds; false when it still does not after `limit`.
inline bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = kEventLimit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace testsupport
