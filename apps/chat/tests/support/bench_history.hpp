#pragma once
// What the chat's benchmark programs share: a median, message ids, and a long plain history.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "doc/access.hpp"

namespace bench {

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

inline std::string message_id(int n) {
    char id[40];
    std::snprintf(id, sizeof id, "m_%032x", n);
    return id;
}

// `count` plain messages appended to the channel's list straight through the access layer, as
// a long-lived channel holds them: every third by `self`, the others by `other`.
inline void fill_history(crdt::Document& doc, const char* channel, int count, const char* self,
                         const char* other, std::int64_t first_ts) {
    doc::ObjId list = doc::ensure_list(doc, doc::ensure_map(doc, doc::ROOT, "messages"), channel);
    for (int i = 0; i < count; ++i) {
        doc::ObjId m = doc::append_map(doc, list, "bench");
        doc::put_string(doc, m, "id", message_id(i));
        doc::put_string(doc, m, "author", i % 3 == 0 ? self : other);
        doc::put_int(doc, m, "ts", first_ts + i);
        doc::put_string(doc, m, "parent", "");
        doc::splice(doc, doc::put_new_text(doc, m, "text", "bench"), 0, 0,
                    "A message of ordinary length, about as long as most chat lines are.");
    }
    doc.commit();
}

}  // namespace bench
