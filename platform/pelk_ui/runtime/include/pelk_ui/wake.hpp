#pragma once
// Waking the UI loop from any thread. Background work that hands a result to the UI thread
// (a queue the app drains in sync) calls request_wake() after pushing, so a sleeping loop runs
// its next turn at once instead of waiting for a timer.

#include <cstdint>

namespace pelk_ui::wake {

// Safe from any thread, and a no-op when no loop is installed.
void request_wake();

// The loop that sleeps installs how to wake it; passing nullptr removes it. Only one loop at a
// time: installing replaces the previous one.
void install_waker(void (*wake)(void* context), void* context);

// How many wakes were requested in this process (for tests and benchmarks of the loop).
std::uint64_t wake_requests();

}  // namespace pelk_ui::wake
