#pragma once
// The conversation column's parts inside the painters: the row cache
// (views/conversation_row_cache.cpp), the painters of one row and of the column's fixtures
// (views/conversation_rows.cpp). The column itself, with the scroll rules, is
// views/conversation.cpp.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/state/app_view.hpp"
#include "pelk_ui/geometry.hpp"
#include "pelk_ui/widget/text_input.hpp"
#include "views/conversation.hpp"
#include "views/painters.hpp"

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
    std::uint64_t generation = 0;  // of AppView::message_changes
    app::ReloadKey reload;         // without its revision: a draft changes no row
    std::optional<std::string> editing;
    std::string edit_text;
    bool operator==(const ListKey&) const = default;
};

struct CachedRow {
    std::size_t index = 0;  // into the messages list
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

// Rows can paint a little outside their own box (an avatar under a short row); rows this close
// to the viewport are painted too, so culling never drops a visible pixel.
inline constexpr double kCullMargin = 80;
inline constexpr double kMessageTextSize = 15;

// The column the rows are painted in, and where their text goes.
struct Column {
    double left = 0, right = 0, top = 0, bottom = 0;
    double text_x = 0, text_width = 0;
    pelk_ui::Rect rect() const { return {left, top, right, bottom}; }
};

// --- The row cache (views/conversation_row_cache.cpp) ---
// The cache brought up to date with the lists and the layout inputs, with rows built for at
// least `height` of the newest messages.
ConversationCache& current_rows(const app::AppView& app, std::shared_ptr<ConversationCache>& rows,
                                const Paint& paint, double text_width, double height);
// Builds rows further back, from built_from down to no lower than `floor`, until they are
// `height` high together and at least `min_rows` were built; answers how many it built.
// `old` holds the rows of a rebuild, whose measured heights carry over.
struct OldRows;
std::size_t build_rows_before(const app::AppView& app, const Paint& paint, ConversationCache& cache,
                              double height, std::size_t min_rows, std::size_t floor,
                              double text_width, OldRows* old = nullptr);
// Measures the estimated rows of [from, to); answers whether there were any.
bool measure_rows(const app::AppView& app, const Paint& paint, ConversationCache& cache,
                  std::size_t from, std::size_t to, double text_width);
// The row of the message at a place of the list; none for a reply or a place without a row.
CachedRow* row_at_place(ConversationCache& cache, std::size_t place);

// --- The painters of the column's parts (views/conversation_rows.cpp) ---
void draw_empty_state(const app::AppView& app, const Paint& paint, const Column& column);
void draw_day_label(const app::AppView& app, const Paint& paint, const Column& column, double y0,
                    std::int64_t first_ts);
// One row with its top at `top`; the edit box's input is drawn in the row being edited.
void draw_row(const app::AppView& app, pelk_ui::widget::text_input::TextInput& edit_input,
              Canvas& canvas, const Column& column, const CachedRow& row, double top);
void draw_jump_pill(Canvas& canvas, const Column& column);

}  // namespace views
