#pragma once
// The conversation column's rows: the numbers each message row is laid out from, their heights
// and offsets, and the painter of the column (views/conversation.cpp, with its rows in
// views/conversation_rows.cpp and their cache in views/conversation_row_cache.cpp).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "app/state/app_view.hpp"
#include "doc/records.hpp"
#include "pelk_ui/widget/text_input.hpp"

namespace views {

struct Canvas;
struct ConversationCache;

// The seven numbers and two flags one message row is laid out from.
struct RowParams {
    double header_height = 0;  // used only by the first row of a group
    double text_height = 0;
    double attachment_height = 0;
    double reactions_height = 0;
    double edited_line_height = 0;
    double thread_summary_height = 0;
    double edit_extra = 0;
    bool first_of_group = false;
    bool being_edited = false;
    bool operator==(const RowParams&) const = default;
};

double message_row_height(const RowParams& row);
// The sum of the heights of the first n rows (all of them when n is larger).
double row_offset(std::span<const RowParams> rows, std::size_t n);
double content_rows_height(std::span<const RowParams> rows);

// The newest ts of the replies to id that is not below floor; floor when there is none.
std::int64_t last_reply_time(std::span<const doc::Message> messages, std::string_view id,
                             std::int64_t floor);

// The day the conversation's label is computed against: the clock in normal running, the fixed
// instant otherwise (screenshots stay reproducible).
std::int64_t day_label_now(const app::AppView& app);

// How the column is painted. Painting every row gives the same pixels and regions as painting
// only those near the viewport; tests compare the two.
enum class RowCulling { Viewport, None };

// What the conversation's painter may change besides the canvas: its row cache, kept between
// frames, and the edit box's input, which painting lays out and draws.
struct ConversationTools {
    std::shared_ptr<ConversationCache>& rows;
    pelk_ui::widget::text_input::TextInput& edit_input;
};

// Where the column settled: the scroll (up from the newest message), the content's height,
// whether it sticks to the newest message, and whether a pending reveal was placed.
struct ConversationScroll {
    double scroll = 0;
    double content_height = 0;
    bool stick_to_latest = true;
    bool revealed = false;
    bool operator==(const ConversationScroll&) const = default;
};

// The conversation column of the current channel inside its clip, with the scroll rules.
// Answers where the column settled; nothing when the channel has no messages (the scroll
// state stays as it was). ChatApp::apply_conversation_scroll keeps it for the next frame.
std::optional<ConversationScroll> draw_conversation(const app::AppView& app,
                                                    ConversationTools tools, Canvas& canvas,
                                                    RowCulling culling = RowCulling::Viewport);

}  // namespace views
