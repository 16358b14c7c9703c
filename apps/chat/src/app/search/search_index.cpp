#include "app/search/search_index.hpp"

#include <algorithm>
#include <chrono>
#include <unordered_map>

#include "pelk_ui/wake.hpp"

namespace app {
namespace {

// Messages per refill batch: a few milliseconds of the frame that builds them.
constexpr std::size_t kRefillChunk = 4000;
// A refill waits for the catalogue's thread rather than queue more than this many batches.
constexpr std::size_t kRefillQueue = 2;

const std::vector<doc::Message>* messages_of(const ChatSearchIndex::Lists& lists,
                                             std::string_view channel) {
    if (channel == lists.lent_channel) return &lists.lent;
    const auto* kept = lists.cache.channel(channel);
    return kept ? &kept->messages : nullptr;
}

bool empty(const pelk_ui::search::SearchBatch& batch) {
    return !batch.begin_rebuild && !batch.finish_rebuild && batch.upserts.empty() &&
           batch.removals.empty() && batch.prunes.empty() && !batch.stamp;
}

}  // namespace

std::string search_stamp(crdt::Document& doc) {
    auto heads = doc.heads();
    std::sort(heads.begin(), heads.end());
    static constexpr char kHex[] = "0123456789abcdef";
    std::string stamp;
    stamp.reserve(heads.size() * 65);
    for (const auto& head : heads) {
        if (!stamp.empty()) stamp += ',';
        for (std::uint8_t byte : head) {
            stamp += kHex[byte >> 4];
            stamp += kHex[byte & 15];
        }
    }
    return stamp;
}

void ChatSearchIndex::attach(std::shared_ptr<SearchCatalog> catalog) {
    *this = ChatSearchIndex{};
    catalog_ = std::move(catalog);
}

void ChatSearchIndex::attach_later(std::future<std::shared_ptr<SearchCatalog>> opening) {
    // Searches meanwhile go to the catalogue held so far, which takes nothing new.
    auto meanwhile = std::move(catalog_);
    *this = ChatSearchIndex{};
    catalog_ = std::move(meanwhile);
    opening_ = std::move(opening);
}

bool ChatSearchIndex::still_opening() {
    if (!opening_) return false;
    if (opening_->wait_for(std::chrono::seconds(0)) != std::future_status::ready) return true;
    auto catalog = opening_->get();
    attach(std::move(catalog));
    return false;
}

ChatSearchIndex::NamesShown ChatSearchIndex::names_shown(const Lists& lists) {
    NamesShown names;
    for (const auto& c : lists.channels) {
        names.channels.emplace_back(c.id, c.name, c.kind == model::ChannelKind::Voice, c.workspace);
    }
    for (const auto& w : lists.workspaces) names.workspaces.emplace_back(w.id, w.name);
    for (const auto& p : lists.people) names.people.emplace_back(p.id, p.name);
    return names;
}

void ChatSearchIndex::start_refill(const Lists& lists) {
    Refill refill;
    for (const auto& channel : lists.channels) refill.channels.push_back(channel.id);
    refill_ = std::move(refill);
}

void ChatSearchIndex::note_lists(const Lists& lists) {
    auto entries = list_entries(lists.categories, lists.channels, lists.workspaces, lists.people);
    if (entries == last_lists_) return;
    pelk_ui::search::SearchPrune prune{std::string(kListScope), {}};
    for (const auto& entry : entries) prune.keep.push_back(entry.key);
    pending_.upserts.insert(pending_.upserts.end(), entries.begin(), entries.end());
    pending_.prunes.push_back(std::move(prune));
    last_lists_ = std::move(entries);
}

bool ChatSearchIndex::decide(crdt::Document& doc, const Lists& lists) {
    if (decided_) return false;
    // Every message is new to a catalogue just attached: one stamped with this state holds
    // them already, any other one is refilled.
    decided_ = true;
    note_lists(lists);
    last_names_ = names_shown(lists);
    last_stamp_ = search_stamp(doc);
    if (catalog_->stamp() != last_stamp_) {
        leave_read_only();
        start_refill(lists);
    } else if (catalog_->read_only()) {
        pending_ = {};  // it holds these lists already, and takes nothing
    }
    return true;
}

void ChatSearchIndex::leave_read_only() {
    // A catalogue this window may not write is of use only while it holds the document's state.
    // It is filled by a worker, as a file is: a long history must not hold the frames.
    if (catalog_->read_only()) {
        catalog_ = SearchCatalog::in_memory(catalog_->name(), pelk_ui::wake::request_wake,
                                            SearchCatalog::Applying::InBackground);
    }
}

void ChatSearchIndex::note_read(
    crdt::Document& doc, const Lists& lists,
    const std::map<std::string, doc::ListChange, std::less<>>& changes) {
    if (still_opening() || !catalog_ || decide(doc, lists)) return;
    note_lists(lists);
    NamesShown names = names_shown(lists);

    // Names that message subtitles show: a changed one (a renamed channel, person or
    // workspace, a person who joined) reaches every message that shows it.
    bool renamed =
        names.workspaces != last_names_->workspaces || names.people != last_names_->people;
    std::unordered_map<std::string_view,
                       const std::tuple<std::string, std::string, bool, std::string>*>
        now;
    for (const auto& channel : names.channels) now.emplace(std::get<0>(channel), &channel);
    for (const auto& before : last_names_->channels) {
        auto after = now.find(std::get<0>(before));
        if (after == now.end()) {
            pending_.prunes.push_back({message_scope(std::get<0>(before)), {}});
        } else if (*after->second != before) {
            renamed = true;
        }
    }
    last_names_ = std::move(names);
    if (renamed) {
        start_refill(lists);
        return;
    }

    MessageEntryNames entry_names(lists.channels, lists.workspaces, lists.people);
    for (const auto& [channel, change] : changes) {
        const auto* messages = messages_of(lists, channel);
        if (!messages) {
            pending_.prunes.push_back({message_scope(channel), {}});
            continue;
        }
        auto add = [&](std::size_t i) {
            if (i >= messages->size()) return;
            if (auto entry = entry_names.entry((*messages)[i]))
                pending_.upserts.push_back(std::move(*entry));
        };
        for (std::size_t i = change.kept; i < messages->size(); ++i) add(i);
        for (std::size_t i : change.rewritten) {
            if (i < change.kept) add(i);
        }
        // Fewer kept than there were: some message left the list.
        if (change.kept < change.old_size) {
            pelk_ui::search::SearchPrune prune{message_scope(channel), {}};
            for (const auto& message : *messages)
                prune.keep.push_back(message_address(message.id).resource);
            pending_.prunes.push_back(std::move(prune));
        }
    }
}

void ChatSearchIndex::flush(crdt::Document& doc, const Lists& lists) {
    if (still_opening() || !catalog_) return;
    decide(doc, lists);
    // Idle frames (and a call's frames) change nothing: no stamp to build, nothing to send.
    std::pair state{doc.instance(), doc.revision()};
    if (!refill_ && empty(pending_) && flushed_state_ == state) return;
    std::string stamp = search_stamp(doc);
    flushed_state_ = std::pair{doc.instance(), doc.revision()};
    if (!refill_ && catalog_->read_only() && (stamp != last_stamp_ || !empty(pending_))) {
        leave_read_only();
        start_refill(lists);
    }
    if (!refill_) {
        if (stamp != last_stamp_ || !empty(pending_)) {
            pending_.stamp = stamp;
            last_stamp_ = std::move(stamp);
            catalog_->submit(std::exchange(pending_, {}));
        }
        return;
    }

    // A refill claims no state until it is complete; changes noted meanwhile go unstamped.
    if (!empty(pending_)) catalog_->submit(std::exchange(pending_, {}));
    MessageEntryNames entry_names(lists.channels, lists.workspaces, lists.people);
    while (refill_ && catalog_->pending() < kRefillQueue) {
        pelk_ui::search::SearchBatch batch;
        if (!refill_->begun) {
            refill_->begun = true;
            batch.begin_rebuild = true;
            batch.upserts = last_lists_;
        }
        while (refill_->channel < refill_->channels.size() && batch.upserts.size() < kRefillChunk) {
            const auto* messages = messages_of(lists, refill_->channels[refill_->channel]);
            if (!messages || refill_->message >= messages->size()) {
                ++refill_->channel;
                refill_->message = 0;
                continue;
            }
            if (auto entry = entry_names.entry((*messages)[refill_->message])) {
                batch.upserts.push_back(std::move(*entry));
            }
            ++refill_->message;
        }
        if (refill_->channel >= refill_->channels.size()) {
            batch.finish_rebuild = true;
            batch.stamp = stamp;
            last_stamp_ = stamp;
            refill_.reset();
        }
        catalog_->submit(std::move(batch));
        // A catalogue that applies batches at once takes the whole refill now; one with a
        // thread of its own wakes the loop when a batch is applied, and the next frame goes on.
        if (refill_ && catalog_->pending() > 0) break;
    }
}

}  // namespace app
