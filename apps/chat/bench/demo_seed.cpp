// Writes the demo workspace into the data directory PELK_CHAT_DATA names, as the chat stores it.

#include <cstdio>

#include "app/launch_callbacks.hpp"
#include "doc/seed.hpp"
#include "pelk_ui/persist.hpp"

int main() {
    auto store = app::open_workspace_store(pelk_ui::persist::StoreOptions{}, pelk_ui::persist::StoreHooks{});
    if (!store.ok()) {
        std::fprintf(stderr, "app_demo_seed: %s\n", store.message().c_str());
        return 1;
    }
    doc::seed_demo(store.value()->doc());
    auto flushed = store.value()->flush();
    if (!flushed.ok()) {
        std::fprintf(stderr, "app_demo_seed: %s\n", flushed.message().c_str());
        return 1;
    }
    return 0;
}
