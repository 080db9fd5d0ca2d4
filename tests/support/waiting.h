// Waiting for a state a test needs (a prompt on the screen, bytes from a
// terminal, a process gone) instead of for a fixed time.
#pragma once

#include <chrono>
#include <thread>

namespace qor::test {

// How long a test waits for a state before it gives up: long enough for a
// loaded machine and for the collect-at-every-allocation build, whose boot
// alone takes seconds. Passing tests never wait it out.
#ifdef QOR_GC_STRESS
inline constexpr auto patience = std::chrono::seconds(180);
#else
inline constexpr auto patience = std::chrono::seconds(60);
#endif

// Waits, looking every 20 ms, until the condition holds; false when the
// patience runs out first.
template <class Condition>
bool wait_until(Condition&& holds) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!holds()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace qor::test
