// The conversation's row cache: each row's heights, built for the newest top-level messages
// first and further back as the viewport comes near, measured when they come near it and
// estimated until then, and brought up to date from what the reload says changed.

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <unordered_map>

#include "doc/orders.hpp"
#include "views/attachment_card.hpp"
#include "views/conversation_rows.hpp"
#include "views/message_groups.hpp"
#include "views/message_text.hpp"
#include "views/metrics.hpp"

namespace views {

double message_row_height(const RowParams& row) {
    double height = row.first_of_group ? row.header_height + 14 : 3;
    if (row.being_edited) {
        height += row.text_height + 16 + row.edit_extra;
    } else if (row.text_height > 0) {
        height += row.text_height + 2;
    }
    return height + row.edited_line_height + row.attachment_height + row.reactions_height +
           row.thread_summary_height + 4;
}

double row_offset(std::span<const RowParams> rows, std::size_t n) {
    double sum = 0;
    for (std::size_t i = 0; i < std::min(n, rows.size()); ++i) sum += message_row_height(rows[i]);
    return sum;
}

double content_rows_height(std::span<const RowParams> rows) {
    return row_offset(rows, rows.size());
}

std::int64_t last_reply_time(std::span<const doc::Message> messages, std::string_view id,
                             std::int64_t floor) {
    std::int64_t newest = floor;
    for (const auto& message : messages) {
        if (doc::is_reply_to(message, id) && message.ts > newest) newest = message.ts;
    }
    return newest;
}

namespace {

double measure_text_height(const app::AppView& app, const Paint& paint, const doc::Message& message,
                           double width) {
    if (message.text.empty()) return 0;
    if (message.mentions.empty())
        return paint.text.measure_wrapped(message.text, kMessageTextSize, 0, width).height;
    auto spans = message_rich_spans(app, message, paint.theme, paint.theme.window_background);
    return shape_message_text(paint.text, spans, width).size().height;
}

std::size_t text_hash(const doc::Message& message) {
    std::size_t hash = std::hash<std::string_view>{}(message.text);
    for (const auto& mention : message.mentions) {
        std::size_t part = std::hash<std::string_view>{}(mention.user) ^
                           (mention.start * 0x9e3779b97f4a7c15ull) ^ (mention.len << 1);
        hash ^= part + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2);
    }
    return hash;
}

// Shaping costs about 0.1 ms a text, so a channel of 100,000 would take seconds to measure:
// rows are measured when they come near the viewport and estimated until then, from the
// number of characters and a typical advance.
double estimate_text_height(std::string_view text, double width, double line_height) {
    if (text.empty()) return 0;
    constexpr double kTypicalAdvance = 0.5 * kMessageTextSize;
    double lines = 0;
    std::size_t characters = 0;
    auto close_paragraph = [&] {
        lines += std::max(1.0, std::ceil(characters * kTypicalAdvance / width));
    };
    for (char c : text) {
        if (c == '\n') {
            close_paragraph();
            characters = 0;
        } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++characters;
        }
    }
    close_paragraph();
    return lines * line_height;
}

struct ReplyInfo {
    std::size_t count = 0;
    std::int64_t newest = 0;
    bool any = false;
    std::vector<std::string> authors;
};

void recompute_offsets(ConversationCache& cache, std::size_t from) {
    cache.offsets.resize(cache.rows.size() + 1);
    if (from == 0) cache.offsets[0] = cache.unbuilt_height();
    for (std::size_t i = from; i < cache.rows.size(); ++i) {
        cache.offsets[i + 1] = cache.offsets[i] + message_row_height(cache.rows[i].params);
    }
}

double edit_text_height(const app::AppView& app, const Paint& paint, double text_width) {
    return std::max(
        paint.text.measure_wrapped(app.composing.edit_input.text(), kMessageTextSize, 0, text_width)
            .height,
        19.0);
}

// Sizes every row shares, measured once per build.
struct RowMetrics {
    double scale = 1;
    double header = 0;
    double reactions = 0;
    double edited_line = 0;
    double line_height = 0;
};

RowMetrics row_metrics(const Paint& paint) {
    const auto& theme = paint.theme;
    return {theme.scale, message_header_height(paint.text, theme),
            button_height(paint.text, theme) + 6,
            std::max(theme.step(1) + paint.text.measure("Ag", 11.5).height, 18.0),
            paint.text.measure("Ag", kMessageTextSize).height};
}

// A new row for the top-level message at place i, before its parts are filled. The rule of a
// group looks at the top-level message before this one, replies skipped.
CachedRow top_level_row(const std::vector<doc::Message>& messages, std::size_t i) {
    CachedRow row;
    row.index = i;
    row.id = messages[i].id;
    std::size_t before = i;
    while (before > 0 && messages[before - 1].parent) --before;
    row.params.first_of_group = before == 0 || !joins_group(messages[before - 1], messages[i]);
    return row;
}

// The row's own parts (text, edit box, attachment, reactions); `before` is the row the same
// message had, whose measured text height is kept while the text is the same.
void fill_row(const app::AppView& app, const Paint& paint, const RowMetrics& m, CachedRow& row,
              const doc::Message& message, const CachedRow* before, double text_width) {
    RowParams& p = row.params;
    p.header_height = m.header;
    p.being_edited = app.composing.editing == message.id;
    p.text_height = 0;
    p.edit_extra = 0;
    p.edited_line_height = 0;
    p.attachment_height = 0;
    p.reactions_height = 0;
    row.text_exact = false;
    if (p.being_edited) {
        p.text_height = edit_text_height(app, paint, text_width);
        p.edit_extra = 30 * m.scale;
    } else {
        row.text_hash = text_hash(message);
        if (message.text.empty()) {
            row.text_exact = true;
        } else if (before && before->text_exact && before->text_hash == row.text_hash) {
            p.text_height = before->params.text_height;
            row.text_exact = true;
        } else {
            p.text_height = estimate_text_height(message.text, text_width, m.line_height);
        }
        if (message.edited) p.edited_line_height = m.edited_line;
    }
    if (message.attachment)
        p.attachment_height = attachment_card_height(*message.attachment, text_width, m.scale);
    if (!message.reactions.empty()) p.reactions_height = m.reactions;
}

void count_reply(CachedRow& row, const doc::Message& parent, const doc::Message& reply,
                 double scale) {
    if (row.replies == 0) row.last_reply = parent.ts;
    ++row.replies;
    row.last_reply = std::max(row.last_reply, reply.ts);
    if (row.reply_authors.size() < 3 &&
        std::find(row.reply_authors.begin(), row.reply_authors.end(), reply.author) ==
            row.reply_authors.end()) {
        row.reply_authors.push_back(reply.author);
    }
    row.params.thread_summary_height = 46 * scale;
}

}  // namespace

// The rows of the list before a rebuild, whose measured heights carry over: by place first
// (a list that grew at its end keeps every row where it was), by id when that fails.
struct OldRows {
    std::vector<CachedRow> rows;
    std::unordered_map<std::string_view, std::size_t> by_id;
    const CachedRow* find(std::size_t place, const std::string& id) {
        auto at =
            std::lower_bound(rows.begin(), rows.end(), place,
                             [](const CachedRow& row, std::size_t i) { return row.index < i; });
        if (at != rows.end() && at->index == place && at->id == id) return &*at;
        if (by_id.empty()) {
            for (std::size_t k = 0; k < rows.size(); ++k) by_id.emplace(rows[k].id, k);
        }
        auto found = by_id.find(id);
        return found == by_id.end() ? nullptr : &rows[found->second];
    }
};

CachedRow* row_at_place(ConversationCache& cache, std::size_t place) {
    auto found =
        std::lower_bound(cache.rows.begin(), cache.rows.end(), place,
                         [](const CachedRow& row, std::size_t i) { return row.index < i; });
    return found != cache.rows.end() && found->index == place ? &*found : nullptr;
}

namespace {

// Counts a reply into its parent's row when it has one, or keeps it for the row to come;
// answers the row it counted into.
CachedRow* note_reply(const app::AppView& app, ConversationCache& cache, std::size_t place,
                      double scale) {
    const doc::Message& reply = app.lists.messages[place];
    auto parent = cache.row_places.find(*reply.parent);
    if (parent == cache.row_places.end()) {
        cache.waiting_replies[*reply.parent].push_back(place);
        return nullptr;
    }
    CachedRow* row = row_at_place(cache, parent->second);
    if (row) count_reply(*row, app.lists.messages[row->index], reply, scale);
    return row;
}

}  // namespace

std::size_t build_rows_before(const app::AppView& app, const Paint& paint, ConversationCache& cache,
                              double height, std::size_t min_rows, std::size_t floor,
                              double text_width, OldRows* old) {
    const auto& messages = app.lists.messages;
    RowMetrics metrics = row_metrics(paint);
    std::vector<CachedRow> front;   // newest first
    std::vector<std::size_t> late;  // replies placed before their parent's row
    double added = 0;
    std::size_t i = std::min(cache.built_from, messages.size());
    while (i > floor && (added < height || front.size() < min_rows)) {
        --i;
        const doc::Message& message = messages[i];
        if (message.parent) {
            if (cache.row_places.count(*message.parent)) {
                late.push_back(i);
            } else {
                cache.waiting_replies[*message.parent].push_back(i);
            }
            continue;
        }
        CachedRow row = top_level_row(messages, i);
        fill_row(app, paint, metrics, row, message, old ? old->find(i, message.id) : nullptr,
                 text_width);
        if (auto waiting = cache.waiting_replies.find(message.id);
            waiting != cache.waiting_replies.end()) {
            std::vector<std::size_t> places = std::move(waiting->second);
            cache.waiting_replies.erase(waiting);
            std::sort(places.begin(), places.end());
            for (std::size_t place : places)
                count_reply(row, message, messages[place], metrics.scale);
        }
        cache.row_places.emplace(message.id, i);
        added += message_row_height(row.params);
        front.push_back(std::move(row));
    }
    cache.built_from = i;
    cache.unbuilt = i == 0 ? 0 : cache.unbuilt - std::min(cache.unbuilt, front.size());
    std::reverse(front.begin(), front.end());
    std::size_t built = front.size();
    cache.rows.insert(cache.rows.begin(), std::make_move_iterator(front.begin()),
                      std::make_move_iterator(front.end()));
    for (std::size_t place : late) note_reply(app, cache, place, metrics.scale);
    recompute_offsets(cache, 0);
    return built;
}

namespace {

// Top-level messages of the list: the reload counted them already.
std::size_t top_level_messages(const app::AppView& app) {
    if (auto kept =
            app.message_cache.lent_top_level(app.lists.messages.data(), app.lists.messages.size()))
        return static_cast<std::size_t>(*kept);
    return static_cast<std::size_t>(std::count_if(app.lists.messages.begin(),
                                                  app.lists.messages.end(),
                                                  [](const doc::Message& m) { return !m.parent; }));
}

// Rows of this many top-level messages are built at least: a short channel has all its rows,
// and a long one costs a fraction of a millisecond.
constexpr std::size_t kFirstRows = 200;

void rebuild_rows(const app::AppView& app, const Paint& paint, ConversationCache& cache,
                  double text_width, double height) {
    OldRows old{std::move(cache.rows), {}};
    cache.rows.clear();
    cache.row_places.clear();
    cache.waiting_replies.clear();
    cache.built_from = app.lists.messages.size();
    cache.unbuilt = top_level_messages(app);
    cache.row_estimate = 0;
    build_rows_before(app, paint, cache, height, kFirstRows, 0, text_width, &old);
    // Rows not built yet are taken to be as high as the built ones are on average, a figure
    // kept until the next rebuild so that the content only moves where rows are built.
    if (!cache.rows.empty()) {
        cache.row_estimate =
            (cache.offsets.back() - cache.offsets.front()) / static_cast<double>(cache.rows.size());
    }
    recompute_offsets(cache, 0);
}

// The row list brought up to date after a change the reload described: rows of messages that
// were read again are filled again, messages added at the end get rows (or count as replies).
// Answers false when the change is of a kind only a rebuild handles.
bool update_rows(const app::AppView& app, const Paint& paint, ConversationCache& cache,
                 const doc::ListChange& change, double text_width) {
    const auto& messages = app.lists.messages;
    if (change.reshaped || change.kept != change.old_size || messages.size() < change.kept)
        return false;
    RowMetrics metrics = row_metrics(paint);
    std::size_t first_changed = cache.rows.size();
    for (std::size_t index : change.rewritten) {
        CachedRow* row = row_at_place(cache, index);
        if (!row)
            continue;  // a reply (its thread's summary counts only who and when), or not built
        CachedRow before = *row;
        fill_row(app, paint, metrics, *row, messages[index], &before, text_width);
        first_changed = std::min(first_changed, static_cast<std::size_t>(row - cache.rows.data()));
    }
    for (std::size_t index = change.kept; index < messages.size(); ++index) {
        const doc::Message& message = messages[index];
        if (message.parent) {
            if (CachedRow* parent = note_reply(app, cache, index, metrics.scale))
                first_changed =
                    std::min(first_changed, static_cast<std::size_t>(parent - cache.rows.data()));
            continue;
        }
        CachedRow row = top_level_row(messages, index);
        fill_row(app, paint, metrics, row, message, nullptr, text_width);
        first_changed = std::min(first_changed, cache.rows.size());
        cache.row_places.emplace(message.id, index);
        cache.rows.push_back(std::move(row));
    }
    if (first_changed < cache.rows.size()) recompute_offsets(cache, first_changed);
    return true;
}

}  // namespace

ConversationCache& current_rows(const app::AppView& app, std::shared_ptr<ConversationCache>& rows,
                                const Paint& paint, double text_width, double height) {
    if (!rows) rows = std::make_shared<ConversationCache>();
    ConversationCache& cache = *rows;
    LayoutInputs inputs{text_width,          paint.theme.scale,     paint.text.generation(),
                        paint.theme.spacing, app.local.identity.id, app.local.former_self_ids};
    if (cache.inputs != inputs) {
        cache.inputs = std::move(inputs);
        cache.rows.clear();
        cache.list.reset();
    }
    // The lists are a function of the reload key; without one (lists set by hand) nothing
    // proves them unchanged, so the rows are rebuilt, still keeping the measured heights.
    std::optional<ListKey> key;
    if (app.last_reload) {
        app::ReloadKey reload = *app.last_reload;
        reload.revision = 0;
        key = ListKey{app.lists.messages.data(),
                      app.lists.messages.size(),
                      app.message_changes.generation(),
                      std::move(reload),
                      app.composing.editing,
                      app.composing.editing ? app.composing.edit_input.text() : std::string()};
    }
    if (key && cache.list && key->edit_text != cache.list->edit_text) {
        // A keystroke in the edit box changes one row: measure it alone rather than the list.
        ListKey typed = *cache.list;
        typed.edit_text = key->edit_text;
        if (typed == *key) {
            for (std::size_t i = 0; i < cache.rows.size(); ++i) {
                if (!cache.rows[i].params.being_edited) continue;
                cache.rows[i].params.text_height = edit_text_height(app, paint, text_width);
                recompute_offsets(cache, i);
                break;
            }
            cache.list = std::move(key);
            return cache;
        }
    }
    if (!key || cache.list != key) {
        // A change the reload described updates the rows it touched; anything else rebuilds.
        std::optional<doc::ListChange> change;
        if (key && cache.list && cache.list->reload == key->reload &&
            cache.list->editing == key->editing && cache.list->edit_text == key->edit_text &&
            cache.list->size <= key->size) {
            change = app.message_changes.since(cache.list->generation);
            if (change && change->old_size != cache.list->size) change.reset();
        }
        if (!change || !update_rows(app, paint, cache, *change, text_width))
            rebuild_rows(app, paint, cache, text_width, height);
        cache.list = std::move(key);
    }
    return cache;
}

bool measure_rows(const app::AppView& app, const Paint& paint, ConversationCache& cache,
                  std::size_t from, std::size_t to, double text_width) {
    std::size_t first_changed = cache.rows.size();
    for (std::size_t i = from; i < to; ++i) {
        CachedRow& row = cache.rows[i];
        if (row.text_exact || row.params.being_edited) continue;
        double exact = measure_text_height(app, paint, app.lists.messages[row.index], text_width);
        row.params.text_height = exact;
        row.text_exact = true;
        first_changed = std::min(first_changed, i);
    }
    if (first_changed == cache.rows.size()) return false;
    recompute_offsets(cache, first_changed);
    return true;
}

}  // namespace views
