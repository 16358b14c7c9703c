// Test helper: opens the store at argv[1] and, from the number argv[2] on, writes one key and
// a piece of text per step, flushes, and reports the step on stdout once the flush returned.
// It runs until killed.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "pelk_ui/persist.hpp"

int main(int argc, char** argv) {
    if (argc != 3) return 64;
    auto store = pelk_ui::persist::open_migrating({}, {}, argv[1]);
    if (!store.ok()) {
        std::fprintf(stderr, "flush child: %s\n", store.message().c_str());
        return 1;
    }
    auto& doc = (*store)->doc();
    auto text = doc.get(crdt::ROOT, "log");
    crdt::ObjId log;
    if (text && std::holds_alternative<crdt::Object>(*text))
        log = std::get<crdt::Object>(*text).id;
    else
        log = *doc.put_object(crdt::ROOT, "log", crdt::ObjType::Text);
    for (long i = std::atol(argv[2]);; ++i) {
        std::string key = "k" + std::to_string(i);
        (void)doc.put(crdt::ROOT, key, crdt::Scalar{std::int64_t{i}});
        (void)doc.splice_text(log, doc.length(log), 0, key + " ");
        auto r = (*store)->flush();
        if (!r.ok()) {
            std::fprintf(stderr, "flush child: %s\n", r.message().c_str());
            return 2;
        }
        std::string line = std::to_string(i) + "\n";
        if (::write(1, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 3;
    }
}
