// The conversation column: grouped message rows with the scroll rules, the day label, the empty
// state and the jump pill. Row heights are cached between frames and only the rows near the
// viewport are painted, so a channel of any length costs about the same per frame.

#include "views/conversation.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <unordered_map>

#include "app/chat_app.hpp"
#include "doc/orders.hpp"
#include "pelk_ui/surface_paint.hpp"
#include "pelk_ui/widget/button.hpp"
#include "views/ellipsize.hpp"
#include "views/attachment_card.hpp"
#include "views/colors.hpp"
#include "views/ellipsize.hpp"
#include "views/message_groups.hpp"
#include "views/message_text.hpp"
#include "views/metrics.hpp"
#include "views/painters.hpp"
#include "views/time_labels.hpp"

namespace views {

// Inputs every row's layout depends on besides its own message.
struct LayoutInputs {
    double text_width = 0;
    float scale = 1;
    std::uint64_t generation = 0;
    std::array<float, 5> spacing{};
    std::string self_id;
    std::vector<std::string> former_self_ids;
    bool operator==(const LayoutInputs&) const = default;
};

struct ListKey {
    const doc::Message* data = nullptr;
    std::size_t size = 0;
    std::uint64_t generation = 0;  // of ChatApp.message_changes
    app::ReloadKey reload;         // without its revision: a draft changes no row
    std::optional<std::string> editing;
    std::string edit_text;
    bool operator==(const ListKey&) const = default;
};

struct CachedRow {
    std::size_t index = 0;  // into ChatApp.messages
    std::string id;
    std::size_t text_hash = 0;  // of the text and its mentions
    bool text_exact = false;    // text_height is measured, not estimated
    RowParams params;
    std::size_t replies = 0;
    std::int64_t last_reply = 0;
    std::vector<std::string> reply_authors;  // the first three
};

// Rows are built for the newest top-level messages only, and further back as the viewport
// comes near the oldest of them: a channel of 100,000 costs what its rows in view cost. The
// top-level messages without a row yet are taken to be `row_estimate` high each.
struct ConversationCache {
    LayoutInputs inputs;
    std::optional<ListKey> list;
    std::vector<CachedRow> rows;  // in list order
    // offsets[i]: the height above row i, the rows not built included; one more entry.
    std::vector<double> offsets;
    std::size_t built_from = 0;  // every message from this place on has its row or is counted
    std::size_t unbuilt = 0;     // top-level messages before built_from
    double row_estimate = 0;
    // The place of each row's message, by its id.
    std::unordered_map<std::string, std::size_t> row_places;
    // Replies from built_from on whose parent has no row yet, by the parent's id.
    std::unordered_map<std::string, std::vector<std::size_t>> waiting_replies;
    double unbuilt_height() const { return static_cast<double>(unbuilt) * row_estimate; }
};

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

double content_rows_height(std::span<const RowParams> rows) { return row_offset(rows, rows.size()); }

std::int64_t last_reply_time(std::span<const doc::Message> messages, std::string_view id, std::int64_t floor) {
    std::int64_t newest = floor;
    for (const auto& message : messages) {
        if (doc::is_reply_to(message, id) && message.ts > newest) newest = message.ts;
    }
    return newest;
}

std::int64_t day_label_now(const app::ChatApp& app) {
    return app.normal_running ? app::now_secs() : app::kFallbackNowSecs;
}

namespace {

using app::UiTarget;
using pelk_ui::Affine;
using pelk_ui::Color;
using pelk_ui::Rect;
using pelk_ui::Size;
using pelk_ui::widget::text_input::TextInput;
namespace target = app::target;

// Rows can paint a little outside their own box (an avatar under a short row); rows this close
// to the viewport are painted too, so culling never drops a visible pixel.
constexpr double kCullMargin = 80;

constexpr double kTextSize = 15;
constexpr const char* kPinMark = "📌 Pinned";

struct Column {
    double left = 0, right = 0, top = 0, bottom = 0;
    double text_x = 0, text_width = 0;
    Rect rect() const { return {left, top, right, bottom}; }
};

// Regions are cut to the column: a row scrolled half under the header must not take the
// header's clicks, and a row outside the column takes none.
void push_in_column(Canvas& canvas, const Column& column, const Rect& rect, UiTarget target) {
    Rect cut = rect.intersect(column.rect());
    if (cut.is_empty()) return;
    push_hit_region(canvas.regions, cut, std::move(target));
}

Size centred_text(const Paint& paint, std::string_view text, const Color& colour, int weight, double size,
                  double cx, double cy) {
    Size measured = paint.text.measure_weighted(text, size, weight, 0);
    draw_text_weighted_at(paint.scene, paint.text, paint.transform, text, colour, weight, 0, size,
                          cx - measured.width / 2, cy - measured.height / 2);
    return measured;
}

double measure_text_height(const app::ChatApp& app, const Paint& paint, const doc::Message& message, double width) {
    if (message.text.empty()) return 0;
    if (message.mentions.empty()) return paint.text.measure_wrapped(message.text, kTextSize, 0, width).height;
    auto spans = message_rich_spans(app, message, paint.theme, paint.theme.window_background);
    return shape_message_text(paint.text, spans, width).size().height;
}

std::size_t text_hash(const doc::Message& message) {
    std::size_t hash = std::hash<std::string_view>{}(message.text);
    for (const auto& mention : message.mentions) {
        std::size_t part = std::hash<std::string_view>{}(mention.user) ^ (mention.start * 0x9e3779b97f4a7c15ull) ^
                           (mention.len << 1);
        hash ^= part + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2);
    }
    return hash;
}

// Shaping costs about 0.1 ms a text, so a channel of 100,000 would take seconds to measure:
// rows are measured when they come near the viewport and estimated until then, from the
// number of characters and a typical advance.
double estimate_text_height(std::string_view text, double width, double line_height) {
    if (text.empty()) return 0;
    constexpr double kTypicalAdvance = 0.5 * kTextSize;
    double lines = 0;
    std::size_t characters = 0;
    auto close_paragraph = [&] { lines += std::max(1.0, std::ceil(characters * kTypicalAdvance / width)); };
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

double edit_text_height(const app::ChatApp& app, const Paint& paint, double text_width) {
    return std::max(paint.text.measure_wrapped(app.edit_input.text(), kTextSize, 0, text_width).height, 19.0);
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
    return {theme.scale, message_header_height(paint.text, theme), button_height(paint.text, theme) + 6,
            std::max(theme.step(1) + paint.text.measure("Ag", 11.5).height, 18.0),
            paint.text.measure("Ag", kTextSize).height};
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
void fill_row(const app::ChatApp& app, const Paint& paint, const RowMetrics& m, CachedRow& row, const doc::Message& message,
              const CachedRow* before, double text_width) {
    RowParams& p = row.params;
    p.header_height = m.header;
    p.being_edited = app.editing == message.id;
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
    if (message.attachment) p.attachment_height = attachment_card_height(*message.attachment, text_width, m.scale);
    if (!message.reactions.empty()) p.reactions_height = m.reactions;
}

void count_reply(CachedRow& row, const doc::Message& parent, const doc::Message& reply, double scale) {
    if (row.replies == 0) row.last_reply = parent.ts;
    ++row.replies;
    row.last_reply = std::max(row.last_reply, reply.ts);
    if (row.reply_authors.size() < 3 &&
        std::find(row.reply_authors.begin(), row.reply_authors.end(), reply.author) == row.reply_authors.end()) {
        row.reply_authors.push_back(reply.author);
    }
    row.params.thread_summary_height = 46 * scale;
}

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

// Counts a reply into its parent's row when it has one, or keeps it for the row to come;
// answers the row it counted into.
CachedRow* note_reply(const app::ChatApp& app, ConversationCache& cache, std::size_t place,
                      double scale) {
    const doc::Message& reply = app.messages[place];
    auto parent = cache.row_places.find(*reply.parent);
    if (parent == cache.row_places.end()) {
        cache.waiting_replies[*reply.parent].push_back(place);
        return nullptr;
    }
    CachedRow* row = row_at_place(cache, parent->second);
    if (row) count_reply(*row, app.messages[row->index], reply, scale);
    return row;
}

// Builds rows further back, from built_from down to no lower than `floor`, until they are
// `height` high together and at least `min_rows` were built; answers how many it built.
std::size_t build_rows_before(const app::ChatApp& app, const Paint& paint, ConversationCache& cache,
                              double height, std::size_t min_rows, std::size_t floor,
                              double text_width, OldRows* old = nullptr) {
    const auto& messages = app.messages;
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

// Top-level messages of the list: the reload counted them already.
std::size_t top_level_messages(const app::ChatApp& app) {
    if (auto kept = app.message_cache.lent_top_level()) return static_cast<std::size_t>(*kept);
    return static_cast<std::size_t>(std::count_if(app.messages.begin(), app.messages.end(),
                                                  [](const doc::Message& m) { return !m.parent; }));
}

// Rows of this many top-level messages are built at least: a short channel has all its rows,
// and a long one costs a fraction of a millisecond.
constexpr std::size_t kFirstRows = 200;

void rebuild_rows(const app::ChatApp& app, const Paint& paint, ConversationCache& cache,
                  double text_width, double height) {
    OldRows old{std::move(cache.rows), {}};
    cache.rows.clear();
    cache.row_places.clear();
    cache.waiting_replies.clear();
    cache.built_from = app.messages.size();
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
bool update_rows(const app::ChatApp& app, const Paint& paint, ConversationCache& cache, const doc::ListChange& change,
                 double text_width) {
    const auto& messages = app.messages;
    if (change.reshaped || change.kept != change.old_size || messages.size() < change.kept) return false;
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

ConversationCache& current_rows(const app::ChatApp& app, std::shared_ptr<ConversationCache>& rows,
                                const Paint& paint, double text_width, double height) {
    if (!rows) rows = std::make_shared<ConversationCache>();
    ConversationCache& cache = *rows;
    LayoutInputs inputs{text_width, paint.theme.scale, paint.text.generation(), paint.theme.spacing,
                        app.identity.id, app.former_self_ids};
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
        key = ListKey{app.messages.data(), app.messages.size(), app.message_changes.generation(), std::move(reload),
                      app.editing, app.editing ? app.edit_input.text() : std::string()};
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
        if (key && cache.list && cache.list->reload == key->reload && cache.list->editing == key->editing &&
            cache.list->edit_text == key->edit_text && cache.list->size <= key->size) {
            change = app.message_changes.since(cache.list->generation);
            if (change && change->old_size != cache.list->size) change.reset();
        }
        if (!change || !update_rows(app, paint, cache, *change, text_width))
            rebuild_rows(app, paint, cache, text_width, height);
        cache.list = std::move(key);
    }
    return cache;
}

// Measures the estimated rows of [from, to); answers whether there were any.
bool measure_rows(const app::ChatApp& app, const Paint& paint, ConversationCache& cache, std::size_t from,
                    std::size_t to, double text_width) {
    std::size_t first_changed = cache.rows.size();
    for (std::size_t i = from; i < to; ++i) {
        CachedRow& row = cache.rows[i];
        if (row.text_exact || row.params.being_edited) continue;
        double exact = measure_text_height(app, paint, app.messages[row.index], text_width);
        row.params.text_height = exact;
        row.text_exact = true;
        first_changed = std::min(first_changed, i);
    }
    if (first_changed == cache.rows.size()) return false;
    recompute_offsets(cache, first_changed);
    return true;
}

struct RowRange {
    std::size_t from = 0, to = 0;
    bool operator==(const RowRange&) const = default;
};

// The rows that come within the cull margin of the column, with the content's top at y0.
RowRange rows_near(const ConversationCache& cache, const Column& column, double y0) {
    double rows_top = y0 + 36;
    auto begin = std::upper_bound(cache.offsets.begin() + 1, cache.offsets.end(), column.top - kCullMargin - rows_top);
    std::size_t from = static_cast<std::size_t>(begin - (cache.offsets.begin() + 1));
    auto end = std::lower_bound(cache.offsets.begin(), cache.offsets.end() - 1, column.bottom + kCullMargin - rows_top);
    return {from, std::max(from, static_cast<std::size_t>(end - cache.offsets.begin()))};
}

void draw_empty_state(const app::ChatApp& app, const Paint& paint, const Column& column) {
    const auto& theme = paint.theme;
    double cx = (column.left + column.right) / 2;
    double cy = column.top + std::min((column.bottom - column.top) / 2, 220.0);
    fill_circle(paint.scene, paint.transform, theme.colors.lift(0.35), cx, cy, 30);
    centred_text(paint, "#", theme.muted_text, 3, 30, cx, cy);
    auto channel = app.find_channel(app.current_channel);
    std::string name = "#" + (channel ? shorten_name(channel->name) : std::string());
    std::string line = app.can_write() ? "This is the start of " + name + ". Write the first message to begin."
                                       : "There are no messages in " + name + " yet.";
    // No channel open (the workspace's last text channel archived or deleted): say where to go.
    if (!channel) {
        name = "No channel open";
        line = app.can_write() ? "Open a channel in the sidebar, or add one with +." : "Open a channel in the sidebar.";
    }
    // A long name is shortened, never cut at both sides of the column.
    double room = std::max(column.right - column.left - 48, 40.0);
    centred_text(paint, ellipsize(paint.text, name, 20, room, 3), theme.text, 3, 20, cx, cy + 46);
    centred_text(paint, ellipsize(paint.text, line, 13, room), theme.muted_text, 0, 13, cx, cy + 76);
}

void draw_day_label(const app::ChatApp& app, const Paint& paint, const Column& column, double y0,
                    std::int64_t first_ts) {
    std::string label = format_relative_day(first_ts, day_label_now(app));
    double cx = (column.left + column.right) / 2;
    double mid = y0 + 18;
    Size size = centred_text(paint, label, paint.theme.muted_text, 0, 11.5, cx, mid);
    Color edge = pelk_ui::surface::edge_on(paint.theme.window_background);
    stroke_line(paint.scene, paint.transform, edge, column.left + 24, cx - size.width / 2 - 14, mid);
    stroke_line(paint.scene, paint.transform, edge, cx + size.width / 2 + 14, column.right - 24, mid);
}

void draw_edit_box(TextInput& edit_input, Canvas& canvas, const Column& column, const RowParams& p,
                   double& top) {
    const Paint& paint = canvas.paint;
    const auto& theme = paint.theme;
    Rect box{column.text_x - 8, top, column.text_x + column.text_width + 8, top + p.text_height + 16};
    fill_rounded_rect(paint.scene, paint.transform, box, theme.input_fill, 10);
    stroke_rounded_rect(paint.scene, paint.transform, box, theme.focus, 10, 1.6);
    edit_input.set_placeholder("Edit message…");
    edit_input.apply_layout_external({column.text_x - 10, top, column.text_x + column.text_width + 10, box.y1});
    edit_input.set_focused(true);
    edit_input.draw(paint.scene, theme, paint.transform);
    push_in_column(canvas, column, box, target::FocusEdit{});

    double b = box.y1;
    double r = box.x1;
    draw_text(paint.scene, paint.text, paint.transform, "Enter to save · Esc to cancel", theme.muted_text, 11,
              column.text_x, b + 6);
    Rect save{r - 56, b + 2, r, b + 26};
    fill_rounded_rect(paint.scene, paint.transform, save, theme.accent, 7);
    centred_text(paint, "Save", Color{1, 1, 1, 1}, 2, 12.5, save.center().x, save.center().y);
    push_in_column(canvas, column, save, target::EditSave{});
    Rect cancel{r - 126, b + 2, r - 64, b + 26};
    pelk_ui::widget::button::Button("Cancel", 12.5).draw(paint.scene, paint.text, theme, paint.transform, cancel);
    push_in_column(canvas, column, cancel, target::EditCancel{});
    top = b + p.edit_extra;
}

void draw_message_text(const app::ChatApp& app, const Paint& paint, const doc::Message& message, double x, double y,
                       double width) {
    Affine at = paint.transform * Affine::translate(x, y);
    if (message.mentions.empty()) {
        paint.text.draw_wrapped(paint.scene, at, message.text, paint.theme.text, kTextSize, 0, width);
        return;
    }
    auto spans = message_rich_spans(app, message, paint.theme, paint.theme.window_background);
    paint.text.draw_rich(paint.scene, at, shape_message_text(paint.text, spans, width), paint.theme.text);
}

// The chip that opens the reaction picker for the message; without write permission it shows
// disabled (its tooltip says why) and opens nothing.
void draw_add_reaction_chip(const app::ChatApp& app, Canvas& canvas, const Column& column, const doc::Message& message,
                            const Rect& add) {
    const Paint& paint = canvas.paint;
    const auto& theme = paint.theme;
    bool live = app.can_write();
    pelk_ui::surface::card(paint.scene, paint.transform, add, add.height() / 2,
                           live ? theme.colors.lift(0.35) : disabled_fill(theme.colors.lift(0.35)));
    centred_text(paint, "☺", live ? theme.muted_text : disabled_text(theme), 0, 14, add.center().x,
                 add.center().y);
    push_in_column(canvas, column, add, target::AddReaction{message.id, {add.x0, add.y1 + 4}});
}

void draw_reactions(const app::ChatApp& app, Canvas& canvas, const Column& column, const doc::Message& message,
                    double top) {
    const Paint& paint = canvas.paint;
    const auto& theme = paint.theme;
    double h = button_height(paint.text, theme);
    double x = column.text_x;
    bool live = app.can_write();
    for (const auto& group : message.reactions) {
        std::string label = group.emoji + "  " + std::to_string(group.users.size());
        Size size = paint.text.measure(label, 12.5);
        Rect chip{x, top, x + size.width + 20, top + h};
        bool own = doc::reaction_has_user(group, app.identity.id);
        // A reader's chips still tell their own reactions apart, in the disabled look.
        auto look = [&](const Color& c) { return live ? c : disabled_fill(c); };
        if (own) {
            fill_rounded_rect(paint.scene, paint.transform, chip, look(faded(theme.accent, 0.22f)), h / 2);
            stroke_rounded_rect(paint.scene, paint.transform, chip, look(theme.accent), h / 2, 1);
        } else {
            pelk_ui::surface::card(paint.scene, paint.transform, chip, h / 2, look(theme.colors.lift(0.35)));
        }
        Color ink = own ? theme.on_accent : theme.text;
        centred_text(paint, label, live ? ink : disabled_text(theme), 0, 12.5, chip.center().x, chip.center().y);
        push_in_column(canvas, column, chip, target::Reaction{message.id, group.emoji});
        x = chip.x1 + theme.step(2);
    }
    draw_add_reaction_chip(app, canvas, column, message, {x, top, x + 34, top + h});
}

void draw_thread_summary(const app::ChatApp& app, Canvas& canvas, const Column& column, const doc::Message& message,
                         const CachedRow& row, double top) {
    const Paint& paint = canvas.paint;
    const auto& theme = paint.theme;
    double height = std::max(2 * theme.step(2) + paint.text.measure("Ag", 13).height, 38.0);
    Rect box{column.text_x, top, column.text_x + std::min(column.text_width, 360.0), top + height};
    if (app.thread_parent == message.id) {
        fill_rounded_rect(paint.scene, paint.transform, box, faded(theme.accent, 0.14f), 10);
        stroke_rounded_rect(paint.scene, paint.transform, box, faded(theme.accent, 0.5f), 10, 1);
    } else {
        pelk_ui::surface::card(paint.scene, paint.transform, box, 10, theme.colors.lift(0.35));
    }
    double cy = box.center().y;
    double x = column.text_x + 14;
    for (const auto& author : row.reply_authors) {
        if (auto person = app.find_person(author)) {
            fill_circle(paint.scene, paint.transform, theme.pane_background, x + 11, cy, 13);
            draw_avatar(paint, person->initials, person->color_idx, std::nullopt, x + 11, cy, 11);
        }
        x += 17;
    }
    std::string count = std::to_string(row.replies) + (row.replies == 1 ? " reply" : " replies");
    Size count_size = paint.text.measure(count, 13);
    draw_text(paint.scene, paint.text, paint.transform, count, theme.accent_text, 13, x + 8,
              cy - count_size.height / 2);
    std::string last = "last reply " + format_time_of_day(row.last_reply);
    Size last_size = paint.text.measure(last, 11);
    draw_text(paint.scene, paint.text, paint.transform, last, theme.muted_text, 11, box.x1 - 14 - last_size.width,
              cy - 6);
    push_in_column(canvas, column, box, target::OpenThread{message.id});
}

void draw_row(const app::ChatApp& app, TextInput& edit_input, Canvas& canvas, const Column& column,
              const CachedRow& row, double y) {
    const Paint& paint = canvas.paint;
    const auto& theme = paint.theme;
    const doc::Message& message = app.messages[row.index];
    const RowParams& p = row.params;
    double height = message_row_height(p);

    if (app.revealed_message == message.id) {
        fill_rounded_rect(paint.scene, paint.transform, {column.left + 4, y, column.right - 4, y + height},
                          theme.colors.lift(0.45), 8);
    }
    // The whole row (text and cards) opens the message's menu; its controls lie above.
    Rect whole{column.left, y, column.right, y + height};
    push_in_column(canvas, column, whole, target::MessageMenu{message.id});

    double top = y + 3;
    if (p.first_of_group) {
        auto person = app.find_person(message.author);
        if (person) {
            draw_avatar(paint, person->initials, person->color_idx, person->status, column.left + 36, y + 34, 20);
        } else {
            draw_avatar(paint, "?", 0, std::nullopt, column.left + 36, y + 34, 20);
        }
        std::string label = app.author_label(message.author);
        Color colour = palette_color(theme, person ? person->color_idx : 0);
        Size label_size = draw_text_weighted_at(paint.scene, paint.text, paint.transform, label, colour, 2, 0, 14.5,
                                                column.text_x, y + 14);
        std::string time = format_time_of_day(message.ts);
        Size time_size = paint.text.measure(time, 11.5);
        double time_x = column.text_x + label_size.width + theme.step(2);
        double time_y = y + 14 + label_size.height - time_size.height;
        draw_text(paint.scene, paint.text, paint.transform, time, theme.muted_text, 11.5, time_x, time_y);
        if (message.pinned) {
            draw_text(paint.scene, paint.text, paint.transform, kPinMark, theme.accent_text, 11.5,
                      time_x + time_size.width + theme.step(2), time_y);
        }
        top = y + 14 + p.header_height;
    } else if (message.pinned) {
        // A row without its own header carries the mark in the avatar's gutter.
        Size mark = paint.text.measure(kPinMark, 11.5);
        draw_text(paint.scene, paint.text, paint.transform, kPinMark, theme.accent_text, 11.5,
                  column.left + 36 - mark.width / 2, top + 2);
    }

    if (p.being_edited) {
        draw_edit_box(edit_input, canvas, column, p, top);
    } else {
        if (!message.text.empty()) {
            draw_message_text(app, paint, message, column.text_x, top, column.text_width);
            top += p.text_height + 2;
        }
    }

    if (p.edited_line_height > 0) {
        Size size = draw_text(paint.scene, paint.text, paint.transform, "(edited) · view history", theme.muted_text,
                              11.5, column.text_x, top);
        push_in_column(canvas, column, {column.text_x, top, column.text_x + size.width + theme.step(1), top + size.height},
                       target::EditHistory{message.id, {column.text_x, top + 18}});
        top += p.edited_line_height;
    }
    if (message.attachment) {
        draw_attachment_card(app, paint, *message.attachment, column.text_x, top, column.text_width);
        top += p.attachment_height;
    }
    if (!message.reactions.empty()) {
        draw_reactions(app, canvas, column, message, top);
        top += p.reactions_height;
    } else if (whole.contains(app.pointer_position) && !p.being_edited) {
        // A message without reactions offers the first one while the pointer is over it, at the
        // row's top right where no text runs.
        double h = button_height(paint.text, theme);
        double chip_y = p.first_of_group ? y + 8 : y + 1;
        draw_add_reaction_chip(app, canvas, column, message,
                               {column.right - 18 - 34, chip_y, column.right - 18, chip_y + h});
    }
    if (row.replies > 0) draw_thread_summary(app, canvas, column, message, row, top);
}

void draw_jump_pill(Canvas& canvas, const Column& column) {
    const Paint& paint = canvas.paint;
    double m = std::min<double>(paint.theme.scale, 1.35);
    const char* label = "↓ Jump to latest";
    Size size = paint.text.measure_weighted(label, 12.5, 2, 0);
    double width = std::max(28 * m + size.width, 152.0);
    Rect pill{column.right - 16 - width, column.bottom - 14 - 36 * m, column.right - 16, column.bottom - 14};
    pelk_ui::surface::shadow(paint.scene, paint.transform, pill, 12, 3, Color::rgba8(0, 0, 0, 74));
    fill_rounded_rect(paint.scene, paint.transform, pill, paint.theme.accent, 10);
    double cy = pill.center().y;
    centred_text(paint, label, Color{1, 1, 1, 1}, 2, 12.5, pill.center().x, cy);
    push_in_column(canvas, column, {pill.x0, cy - 22, pill.x1, cy + 22}, target::JumpToLatest{});
}

}  // namespace

std::optional<ConversationScroll> draw_conversation(const app::ChatApp& app, ConversationTools tools,
                                                    Canvas& canvas, RowCulling culling) {
    const Paint& paint = canvas.paint;
    double s = paint.theme.scale;
    Column column;
    column.left = app.conversation_left();
    column.right = app.conversation_right();
    column.top = app.app_rect.y0 + 60 * s;
    column.bottom = app.composer_rect().y0 - 6;
    column.text_x = column.left + 70;
    column.text_width = std::max(column.right - column.text_x - 18, 80.0);

    push_clip(paint.scene, paint.transform, column.rect());
    if (app.messages.empty()) {
        draw_empty_state(app, paint, column);
        paint.scene.pop_clip();
        return std::nullopt;
    }

    // Scroll: the distance scrolled up from the newest message.
    double prev = app.conversation_content_height;
    // A scroll that is no number would place and cull every row at no position.
    double scroll = std::isnan(app.conversation_scroll) ? 0 : app.conversation_scroll;
    double span = column.bottom - column.top;
    ConversationCache& cache =
        current_rows(app, tools.rows, paint, column.text_width,
                     std::max(scroll, 0.0) + span + 2 * kCullMargin);
    double content = 36 + cache.offsets.back();
    if (!app.stick_to_latest && !app.reveal_pending && prev > 0) scroll += content - prev;
    // Rows built further back change nothing below them: the scroll, a distance from the
    // newest message, stays as it is.
    if (culling == RowCulling::None) {
        build_rows_before(app, paint, cache, std::numeric_limits<double>::infinity(), 0, 0,
                          column.text_width);
    }
    auto base_of = [&](double height) { return height > span ? column.bottom - height : column.top; };
    auto find_revealed = [&]() -> std::optional<std::size_t> {
        auto found = cache.row_places.find(*app.revealed_message);
        if (found == cache.row_places.end()) return std::nullopt;
        const CachedRow* row = row_at_place(cache, found->second);
        if (!row) return std::nullopt;
        return static_cast<std::size_t>(row - cache.rows.data());
    };
    std::optional<std::size_t> revealed;
    if (app.reveal_pending && app.revealed_message) {
        revealed = find_revealed();
        const doc::Message* message =
            revealed ? nullptr : app.message_with_id(*app.revealed_message);
        if (message && !message->parent) {
            // A message further back than the rows built: its row and those after it are built.
            std::size_t place = static_cast<std::size_t>(message - app.messages.data());
            if (place < cache.built_from) {
                build_rows_before(app, paint, cache, std::numeric_limits<double>::infinity(), 0,
                                  place, column.text_width);
                revealed = find_revealed();
            }
        }
    }
    auto place = [&] {
        double base = base_of(content);
        if (revealed) {
            double half = message_row_height(cache.rows[*revealed].params) / 2;
            scroll = (column.top + column.bottom) / 2 - base - (cache.offsets[*revealed] + 36 + half);
        }
        // The content's top is known once its first row is built: until then the rows not
        // built yet are built before the scroll stops there.
        double top_limit = cache.built_from > 0 ? std::numeric_limits<double>::infinity()
                                                : std::max(base, column.top);
        double y0 = std::clamp(base + scroll, base, top_limit);
        scroll = y0 - base;
        return y0;
    };
    if (revealed) measure_rows(app, paint, cache, *revealed, *revealed + 1, column.text_width);
    content = 36 + cache.offsets.back();
    double y0 = place();

    // Rows coming into view are measured; the first of them stays where it is (or the newest
    // message stays at the bottom while sticking), and a reveal is centred again. A few passes
    // settle it: each measures only rows that were estimated.
    auto first_visible_row = [&] {
        auto first_visible =
            std::upper_bound(cache.offsets.begin() + 1, cache.offsets.end(), column.top - y0 - 36);
        return static_cast<std::size_t>(first_visible - (cache.offsets.begin() + 1));
    };
    // Rows not built yet that come near the viewport are built, the rows on screen kept where
    // they are; each round builds at least one row.
    auto build_near = [&] {
        while (cache.built_from > 0) {
            double need = y0 + 36 + cache.offsets.front() - (column.top - kCullMargin);
            if (need <= 0) break;
            std::size_t anchor = first_visible_row();
            double anchor_y = anchor < cache.rows.size() ? y0 + 36 + cache.offsets[anchor] : 0;
            std::size_t built = build_rows_before(app, paint, cache, need, 1, 0, column.text_width);
            if (revealed) *revealed += built;
            content = 36 + cache.offsets.back();
            if (scroll > 0.5 && !revealed && anchor < cache.rows.size() - built) {
                anchor += built;
                scroll = anchor_y - 36 - cache.offsets[anchor] - base_of(content);
            }
            y0 = place();
        }
    };
    for (int pass = 0; pass < 4; ++pass) {
        build_near();
        RowRange near = rows_near(cache, column, y0);
        std::size_t anchor = first_visible_row();
        double anchor_y = anchor < cache.rows.size() ? y0 + 36 + cache.offsets[anchor] : 0;
        if (!measure_rows(app, paint, cache, near.from, near.to, column.text_width)) break;
        content = 36 + cache.offsets.back();
        if (scroll > 0.5 && !revealed && anchor < cache.rows.size()) {
            scroll = anchor_y - 36 - cache.offsets[anchor] - base_of(content);
        }
        y0 = place();
    }
    build_near();
    ConversationScroll found{scroll, content, scroll <= 0.5, revealed.has_value()};

    // The label tells the day of the first top-level message, built or not.
    std::size_t first_place = 0;
    if (!cache.rows.empty()) {
        first_place = cache.rows.front().index;
        if (cache.built_from > 0) {
            first_place = 0;
            while (app.messages[first_place].parent) ++first_place;
        }
    }
    const doc::Message& first = app.messages[first_place];
    draw_day_label(app, paint, column, y0, first.ts);

    RowRange painted{0, cache.rows.size()};
    if (culling == RowCulling::Viewport) painted = rows_near(cache, column, y0);
    for (std::size_t i = painted.from; i < painted.to; ++i) {
        draw_row(app, tools.edit_input, canvas, column, cache.rows[i], y0 + 36 + cache.offsets[i]);
    }

    if (!found.stick_to_latest) draw_jump_pill(canvas, column);
    paint.scene.pop_clip();
    return found;
}

}  // namespace views
