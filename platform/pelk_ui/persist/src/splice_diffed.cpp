// One splice over the part of a Text that differs: edits and drafts keep the untouched
// characters (and their identity for concurrent writers).

#include <algorithm>

#include "pelk_ui/persist.hpp"

namespace pelk_ui::doc {

namespace {

bool continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xc0) == 0x80;
}

std::size_t code_points(std::string_view s) {
    return static_cast<std::size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return !continuation(c); }));
}

}  // namespace

base::Result<void> splice_text_diffed(crdt::Document& doc, crdt::ObjId text,
                                      std::string_view content) {
    auto current = doc.text(text);
    if (!current) return base::error("not a Text object");
    std::string_view old = *current;
    if (old == content) return base::ok();
    std::size_t limit = std::min(old.size(), content.size());
    std::size_t pre = 0;
    while (pre < limit && old[pre] == content[pre]) ++pre;
    // Back off to a code point boundary (both strings agree on the bytes before pre).
    while (pre > 0 && ((pre < old.size() && continuation(old[pre])) ||
                       (pre < content.size() && continuation(content[pre]))))
        --pre;
    std::size_t suf = 0;
    while (suf < limit - pre && old[old.size() - 1 - suf] == content[content.size() - 1 - suf])
        ++suf;
    // The suffix must start on a code point boundary in both.
    while (suf > 0 && continuation(old[old.size() - suf])) --suf;
    std::string_view removed = old.substr(pre, old.size() - pre - suf);
    std::string_view added = content.substr(pre, content.size() - pre - suf);
    return doc.splice_text(text, code_points(old.substr(0, pre)), code_points(removed), added);
}

}  // namespace pelk_ui::doc
