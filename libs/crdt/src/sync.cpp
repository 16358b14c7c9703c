// Replication: the changes another replica lacks, applying theirs, merge and fork.

#include <algorithm>
#include <cstdlib>

#include "crdt/document.hpp"
#include "impl.hpp"

namespace crdt {

// Walks back from the given heads over their dependencies and returns, in index order, the changes
// the walk did not reach. Heads not found here are skipped, so with no known head all changes are
// returned.
std::vector<Bytes> Document::changes_since(const std::vector<ChangeHash>& heads) {
    commit();
    auto& d = *impl_;
    std::vector<bool> known(d.changes.size(), false);
    std::vector<std::uint32_t> stack;
    for (auto& h : heads)
        if (auto it = d.find_change(h)) stack.push_back(*it);
    while (!stack.empty()) {
        auto i = stack.back();
        stack.pop_back();
        // A change can be reached along several paths; its dependencies are followed once.
        if (known[i]) continue;
        known[i] = true;
        for (auto dep : d.changes[i].deps()) stack.push_back(dep);
    }
    std::vector<Bytes> out;
    for (std::uint32_t i = 0; i < d.changes.size(); ++i)
        if (!known[i]) out.push_back(d.encoded(i));
    d.end_history_read();
    return out;
}

Result<void> Document::apply_changes(const std::vector<Bytes>& changes) {
    commit();
    auto& d = *impl_;
    Result<void> result;
    for (auto& c : changes) {
        auto r = d.receive(c);
        // A failing change does not stop the ones after it; the first error is what the caller
        // gets.
        if (!r.ok() && result.ok()) result = r;
    }
    return result;
}

Result<void> Document::merge(Document& other) {
    if (&other == this) return base::ok();
    commit();
    other.commit();
    std::vector<Bytes> missing;
    auto& theirs = *other.impl_;
    for (std::uint32_t i = 0; i < theirs.changes.size(); ++i)
        if (!impl_->find_change(theirs.changes[i].hash)) missing.push_back(theirs.encoded(i));
    theirs.end_history_read(true);
    return apply_changes(missing);
}

Document Document::fork(ActorId actor) {
    auto bytes = save();
    auto r = load(bytes);
    // Our own snapshot always loads; anything else is a fault in this library.
    if (!r.ok()) std::abort();
    Document copy = std::move(r).value();
    // New ids are made from max_op and the actor, so two documents sharing an actor could give
    // different operations the same id.
    copy.set_actor(std::move(actor));
    return copy;
}

}  // namespace crdt
