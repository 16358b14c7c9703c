// Writes the demo workspace into the data directory PELK_CHAT_DATA names, as the chat stores it;
// with the argument "bombs", the starter workspace with four picture bombs shared in its text
// channel instead (8,000 by 8,000 one-bit PNGs of a few kilobytes, put into the blob store); with
// "history N", the starter workspace with N plain messages in its text channel.

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../tests/support/bench_history.hpp"
#include "actions/chat_action_builders.hpp"
#include "app/runtime/launch_callbacks.hpp"
#include "doc/apply.hpp"
#include "doc/seed.hpp"
#include "pelk_ui/persist.hpp"
#include "vesk/blobstore.hpp"

namespace {

void append(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// One bit a pixel, every row alike but for a mark that makes each bomb its own blob.
std::vector<std::uint8_t> bomb(int mark) {
    constexpr int side = 8000;
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, append, nullptr);
    png_set_IHDR(png, info, side, side, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<std::uint8_t> row(side / 8, 0);
    row[0] = static_cast<std::uint8_t>(mark);
    for (int y = 0; y < side; ++y) png_write_row(png, row.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    auto store =
        app::open_workspace_store(pelk_ui::persist::StoreOptions{}, pelk_ui::persist::StoreHooks{});
    if (!store.ok()) {
        std::fprintf(stderr, "app_demo_seed: %s\n", store.message().c_str());
        return 1;
    }
    crdt::Document& doc = store.value()->doc();
    if (argc > 1 && std::string(argv[1]) == "bombs") {
        auto blobs = std::make_shared<vesk::blobstore::FsBlobStore>(
            vesk::blobstore::FsBlobStore::default_root(), 33554432, 268435456, 8192, 16384,
            std::make_shared<vesk::blobstore::Index>());
        vesk::blobstore::set_store(blobs);
        doc::seed_minimal(doc, "u_bench", "Bench", "BE");
        for (int i = 0; i < 4; ++i) {
            auto key = vesk::blobstore::put(bomb(i + 1));
            if (!key.ok()) {
                std::fprintf(stderr, "app_demo_seed: %s\n", key.message().c_str());
                return 1;
            }
            model::Attachment picture{
                model::Attachment::Image{"bomb" + std::to_string(i) + ".png", *key, 8000, 8000}};
            (void)doc::apply(doc, actions::build::send_message(
                                      "c_general", "m_bomb" + std::to_string(i), "u_bench",
                                      1782400000 + i, "", std::nullopt, picture, {}));
        }
    } else if (argc > 2 && std::string(argv[1]) == "history") {
        doc::seed_minimal(doc, "u_bench", "Bench", "BE");
        bench::fill_history(doc, "c_general", std::atoi(argv[2]), "u_bench", "u_other", 1782400000);
    } else {
        doc::seed_demo(doc);
    }
    auto flushed = store.value()->flush();
    if (!flushed.ok()) {
        std::fprintf(stderr, "app_demo_seed: %s\n", flushed.message().c_str());
        return 1;
    }
    return 0;
}
