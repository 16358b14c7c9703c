/*
 * Lets any thread wake the one installed loop; requests are counted even while no waker is
 * installed.
 */
#include "pelk_ui/wake.hpp"

#include <atomic>
#include <mutex>

namespace pelk_ui::wake {
namespace {

std::mutex waker_mutex;
void (*waker)(void*) = nullptr;
void* waker_context = nullptr;
std::atomic<std::uint64_t> requests{0};

}  // namespace

void request_wake() {
    requests.fetch_add(1, std::memory_order_relaxed);
    // The waker runs under this lock, so once install_waker returns the old one is no longer
    // running. It must not call back into either function, which would deadlock.
    std::lock_guard lock(waker_mutex);
    if (waker) waker(waker_context);
}

void install_waker(void (*wake)(void* context), void* context) {
    std::lock_guard lock(waker_mutex);
    waker = wake;
    waker_context = wake ? context : nullptr;
}

std::uint64_t wake_requests() {
    return requests.load(std::memory_order_relaxed);
}

}  // namespace pelk_ui::wake
