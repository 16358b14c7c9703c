#pragma once
// How the app object's list of the open channel's messages changed from read to read, so that
// views keeping something per message (rows, an id index) can update rather than rebuild.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

#include "doc/message_cache.hpp"

namespace app {

class MessageListChanges {
  public:
    // Grows with every change of the list; equal generations mean an equal list.
    std::uint64_t generation() const { return generation_; }
    void record(doc::ListChange change) {
        recent_.emplace_back(++generation_, std::move(change));
        if (recent_.size() > kKept) recent_.pop_front();
    }
    // A change nobody can describe (another channel, lists read from scratch).
    void reset() {
        ++generation_;
        recent_.clear();
    }
    // How the list changed since generation `from`; nothing when that is too long ago or
    // some change in between is unknown.
    std::optional<doc::ListChange> since(std::uint64_t from) const {
        if (from == generation_) return doc::ListChange{};
        auto first = std::find_if(recent_.begin(), recent_.end(),
                                  [&](const auto& c) { return c.first == from + 1; });
        if (first == recent_.end()) return std::nullopt;
        doc::ListChange total = first->second;
        for (auto it = first + 1; it != recent_.end(); ++it) {
            const doc::ListChange& next = it->second;
            total.kept = std::min(total.kept, next.kept);
            total.reshaped = total.reshaped || next.reshaped;
            // Older pieces read one after the other add up; anything else between them does not.
            bool pieces = total.prepended > 0 && next.prepended > 0;
            total.prepended = pieces ? total.prepended + next.prepended : 0;
            total.rewritten.insert(total.rewritten.end(), next.rewritten.begin(),
                                   next.rewritten.end());
        }
        std::erase_if(total.rewritten, [&](std::size_t i) { return i >= total.kept; });
        std::sort(total.rewritten.begin(), total.rewritten.end());
        total.rewritten.erase(std::unique(total.rewritten.begin(), total.rewritten.end()),
                              total.rewritten.end());
        return total;
    }

  private:
    static constexpr std::size_t kKept = 16;
    std::uint64_t generation_ = 0;
    std::deque<std::pair<std::uint64_t, doc::ListChange>> recent_;
};

}  // namespace app
