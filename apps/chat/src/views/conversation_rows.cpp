// The painters of the conversation's parts: one message row (its header, text or edit box,
// attachment, reactions and thread summary), the empty state, the day label and the jump pill.

#include <algorithm>
#include <string>

#include "app/state/clock.hpp"
#include "doc/orders.hpp"
#include "pelk_ui/surface_paint.hpp"
#include "pelk_ui/widget/button.hpp"
#include "views/attachment_card.hpp"
#include "views/colors.hpp"
#include "views/conversation_rows.hpp"
#include "views/ellipsize.hpp"
#include "views/message_groups.hpp"
#include "views/message_text.hpp"
#include "views/metrics.hpp"
#include "views/time_labels.hpp"

namespace views {

// Day labels are worded relative to this moment. Outside normal running a fixed constant stands in
// for the clock, so the same messages get the same labels whenever they are painted.
std::int64_t day_label_now(const app::AppView& app) {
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

constexpr const char* kPinMark = "📌 Pinned";

// Regions are cut to the column: a row scrolled half under the header must not take the
// header's clicks, and a row outside the column takes none.
void push_in_column(Canvas& canvas, const Column& column, const Rect& rect, UiTarget target) {
    // With the column's top at 50, a row from 30 to 70 keeps a region from 50 to 70, and one that
    // ends at 40 gets none.
    Rect cut = rect.intersect(column.rect());
    if (cut.is_empty()) return;
    push_hit_region(canvas.regions, cut, std::move(target));
}

// Measures with the weight and size it then draws with, since another weight would put the text
// off centre. The size goes back to the caller, as draw_day_label needs it to keep its lines clear
// of the text.
Size centred_text(const Paint& paint, std::string_view text, const Color& colour, int weight,
                  double size, double cx, double cy) {
    Size measured = paint.text.measure_weighted(text, size, weight, 0);
    draw_text_weighted_at(paint.scene, paint.text, paint.transform, text, colour, weight, 0, size,
                          cx - measured.width / 2, cy - measured.height / 2);
    return measured;
}

// `top` is both input and result: it comes in as the upper edge of the box and leaves moved below
// the button row, so draw_row can go on with the next part from there.
void draw_edit_box(TextInput& edit_input, Canvas& canvas, const Column& column, const RowParams& p,
                   double& top) {
    const Paint& paint = canvas.paint;
    const auto& theme = paint.theme;
    Rect box{column.text_x - 8, top, column.text_x + column.text_width + 8,
             top + p.text_height + 16};
    fill_rounded_rect(paint.scene, paint.transform, box, theme.input_fill, 10);
    stroke_rounded_rect(paint.scene, paint.transform, box, theme.focus, 10, 1.6);
    edit_input.set_placeholder("Edit message…");
    // The layout has to be set before draw, because the row may have moved since the last paint.
    // The input's bounds reach 2 further out than the painted box on either side.
    edit_input.apply_layout_external(
        {column.text_x - 10, top, column.text_x + column.text_width + 10, box.y1});
    edit_input.set_focused(true);
    edit_input.draw(paint.scene, theme, paint.transform);
    push_in_column(canvas, column, box, target::FocusEdit{});

    double b = box.y1;
    double r = box.x1;
    draw_text(paint.scene, paint.text, paint.transform, "Enter to save · Esc to cancel",
              theme.muted_text, 11, column.text_x, b + 6);
    // Both buttons are placed back from the box's right edge. With r at 500, Save covers 444 to
    // 500 and Cancel 374 to 436, which leaves a gap of 8.
    Rect save{r - 56, b + 2, r, b + 26};
    fill_rounded_rect(paint.scene, paint.transform, save, theme.accent, 7);
    centred_text(paint, "Save", Color{1, 1, 1, 1}, 2, 12.5, save.center().x, save.center().y);
    push_in_column(canvas, column, save, target::EditSave{});
    Rect cancel{r - 126, b + 2, r - 64, b + 26};
    pelk_ui::widget::button::Button("Cancel", 12.5)
        .draw(paint.scene, paint.text, theme, paint.transform, cancel);
    push_in_column(canvas, column, cancel, target::EditCancel{});
    // The buttons end 26 below the box, so edit_extra must be at least that much or the next part
    // of the row would run into them.
    top = b + p.edit_extra;
}

void draw_message_text(const app::AppView& app, const Paint& paint, const doc::Message& message,
                       double x, double y, double width) {
    Affine at = paint.transform * Affine::translate(x, y);
    // Without mentions the text needs no spans and is wrapped directly. Both paths take the same
    // origin and width, and both have to fill the height that the row's params reserve for the
    // text.
    if (message.mentions.empty()) {
        paint.text.draw_wrapped(paint.scene, at, message.text, paint.theme.text, kMessageTextSize,
                                0, width);
        return;
    }
    auto spans = message_rich_spans(app, message, paint.theme, paint.theme.window_background);
    paint.text.draw_rich(paint.scene, at, shape_message_text(paint.text, spans, width),
                         paint.theme.text);
}

// The chip that opens the reaction picker for the message; without write permission it shows
// disabled (its tooltip says why) and opens nothing.
void draw_add_reaction_chip(const app::AppView& app, Canvas& canvas, const Column& column,
                            const doc::Message& message, const Rect& add) {
    const Paint& paint = canvas.paint;
    const auto& theme = paint.theme;
    bool live = app.can_write();
    pelk_ui::surface::card(paint.scene, paint.transform, add, add.height() / 2,
                           live ? theme.colors.lift(0.35) : disabled_fill(theme.colors.lift(0.35)));
    centred_text(paint, "☺", live ? theme.muted_text : disabled_text(theme), 0, 14, add.center().x,
                 add.center().y);
    // The region is pushed in the disabled look as well, so the chip can still be found under the
    // pointer. The point handed over is 4 below the chip's lower left corner, taken from the whole
    // chip even where the region is cut.
    push_in_column(canvas, column, add, target::AddReaction{message.id, {add.x0, add.y1 + 4}});
}

// Lays the chips out from left to right, with x carrying the left edge of the next one, and ends
// with the chip that adds a reaction. draw_row calls this only for a message that has reactions
// and offers the add chip by itself otherwise.
void draw_reactions(const app::AppView& app, Canvas& canvas, const Column& column,
                    const doc::Message& message, double top) {
    const Paint& paint = canvas.paint;
    const auto& theme = paint.theme;
    double h = button_height(paint.text, theme);
    double x = column.text_x;
    bool live = app.can_write();
    for (const auto& group : message.reactions) {
        std::string label = group.emoji + "  " + std::to_string(group.users.size());
        Size size = paint.text.measure(label, 12.5);
        // The extra 20 is 10 of padding on either side of the centred label: a label 30 wide gives
        // a chip of 50.
        Rect chip{x, top, x + size.width + 20, top + h};
        bool own = doc::reaction_has_user(group, app.local.identity.id);
        // A reader's chips still tell their own reactions apart, in the disabled look.
        auto look = [&](const Color& c) { return live ? c : disabled_fill(c); };
        // The user's own reaction gets an accent tint and an outline, the others a plain card.
        // Both go through `look`, so the distinction holds when writing is not allowed.
        if (own) {
            fill_rounded_rect(paint.scene, paint.transform, chip, look(faded(theme.accent, 0.22f)),
                              h / 2);
            stroke_rounded_rect(paint.scene, paint.transform, chip, look(theme.accent), h / 2, 1);
        } else {
            pelk_ui::surface::card(paint.scene, paint.transform, chip, h / 2,
                                   look(theme.colors.lift(0.35)));
        }
        Color ink = own ? theme.on_accent : theme.text;
        centred_text(paint, label, live ? ink : disabled_text(theme), 0, 12.5, chip.center().x,
                     chip.center().y);
        // The target names the message and the emoji but not whether the reaction is the user's
        // own, so that has to be looked up when the click is handled.
        push_in_column(canvas, column, chip, target::Reaction{message.id, group.emoji});
        x = chip.x1 + theme.step(2);
    }
    draw_add_reaction_chip(app, canvas, column, message, {x, top, x + 34, top + h});
}

// The count, the time and the authors come from the cached row, not from the message, so they are
// as current as the row cache. The whole box is one click target that opens the thread.
void draw_thread_summary(const app::AppView& app, Canvas& canvas, const Column& column,
                         const doc::Message& message, const CachedRow& row, double top) {
    const Paint& paint = canvas.paint;
    const auto& theme = paint.theme;
    double height = std::max(2 * theme.step(2) + paint.text.measure("Ag", 13).height, 38.0);
    Rect box{column.text_x, top, column.text_x + std::min(column.text_width, 360.0), top + height};
    // The row whose thread is selected is tinted and outlined, so it can be told apart from the
    // plain cards of other threads.
    if (app.selection.thread_parent == message.id) {
        fill_rounded_rect(paint.scene, paint.transform, box, faded(theme.accent, 0.14f), 10);
        stroke_rounded_rect(paint.scene, paint.transform, box, faded(theme.accent, 0.5f), 10, 1);
    } else {
        pelk_ui::surface::card(paint.scene, paint.transform, box, 10, theme.colors.lift(0.35));
    }
    double cy = box.center().y;
    double x = column.text_x + 14;
    for (const auto& author : row.reply_authors) {
        if (auto person = app.find_person(author)) {
            // The avatars are 22 wide but only 17 apart, so they overlap by 5. This larger disc is
            // painted first and leaves a ring of 2 that separates an avatar from the one before
            // it.
            fill_circle(paint.scene, paint.transform, theme.pane_background, x + 11, cy, 13);
            draw_avatar(paint, person->initials, person->color_idx, std::nullopt, x + 11, cy, 11);
        }
        // The place advances even for an author who was not found, so the count's position depends
        // only on the number of authors: with three it starts at 14 + 3 * 17 + 8 = 73 from text_x.
        x += 17;
    }
    std::string count = std::to_string(row.replies) + (row.replies == 1 ? " reply" : " replies");
    Size count_size = paint.text.measure(count, 13);
    draw_text(paint.scene, paint.text, paint.transform, count, theme.accent_text, 13, x + 8,
              cy - count_size.height / 2);
    std::string last = "last reply " + format_time_of_day(row.last_reply);
    Size last_size = paint.text.measure(last, 11);
    // Measured first because it is aligned to the right: the text ends 14 inside the box.
    draw_text(paint.scene, paint.text, paint.transform, last, theme.muted_text, 11,
              box.x1 - 14 - last_size.width, cy - 6);
    push_in_column(canvas, column, box, target::OpenThread{message.id});
}

}  // namespace

void draw_empty_state(const app::AppView& app, const Paint& paint, const Column& column) {
    const auto& theme = paint.theme;
    double cx = (column.left + column.right) / 2;
    // The mark sits at half the column's height but at most 220 below its top: a column 300 high
    // puts it at 150, one 600 high at 220 instead of 300.
    double cy = column.top + std::min((column.bottom - column.top) / 2, 220.0);
    fill_circle(paint.scene, paint.transform, theme.colors.lift(0.35), cx, cy, 30);
    centred_text(paint, "#", theme.muted_text, 3, 30, cx, cy);
    auto channel = app.find_channel(app.selection.current_channel);
    // The name is shortened before it goes into the sentence below, which keeps both texts
    // bounded. Without a channel this is just "#" for a moment, until the block further down
    // replaces both texts.
    std::string name = "#" + (channel ? shorten_name(channel->name) : std::string());
    std::string line = app.can_write()
                           ? "This is the start of " + name + ". Write the first message to begin."
                           : "There are no messages in " + name + " yet.";
    // No channel open (the workspace's last text channel archived or deleted): say where to go.
    if (!channel) {
        name = "No channel open";
        line = app.can_write() ? "Open a channel in the sidebar, or add one with +."
                               : "Open a channel in the sidebar.";
    }
    // A long name is shortened, never cut at both sides of the column.
    double room = std::max(column.right - column.left - 48, 40.0);
    // The room leaves 24 on either side and is at least 40, because ellipsize returns an empty
    // text for a width of zero or less. The weight passed to ellipsize must match the drawn one,
    // or the fitted text could come out too wide.
    centred_text(paint, ellipsize(paint.text, name, 20, room, 3), theme.text, 3, 20, cx, cy + 46);
    centred_text(paint, ellipsize(paint.text, line, 13, room), theme.muted_text, 0, 13, cx,
                 cy + 76);
}

// Paints the label in the middle with a line on either side that stops 14 short of it. In a column
// from 0 to 800 with a label 60 wide, the lines run from 24 to 356 and from 444 to 776.
void draw_day_label(const app::AppView& app, const Paint& paint, const Column& column, double y0,
                    std::int64_t first_ts) {
    std::string label = format_relative_day(first_ts, day_label_now(app));
    double cx = (column.left + column.right) / 2;
    double mid = y0 + 18;
    Size size = centred_text(paint, label, paint.theme.muted_text, 0, 11.5, cx, mid);
    Color edge = pelk_ui::surface::edge_on(paint.theme.window_background);
    stroke_line(paint.scene, paint.transform, edge, column.left + 24, cx - size.width / 2 - 14,
                mid);
    stroke_line(paint.scene, paint.transform, edge, cx + size.width / 2 + 14, column.right - 24,
                mid);
}

// Paints the row from top to bottom, with `top` as the running upper edge of the next part. Each
// part moves it by the height stored in the row's params, the same params that message_row_height
// works from. A part whose painted height changes therefore needs its param changed too, or it
// will overlap what follows.
void draw_row(const app::AppView& app, TextInput& edit_input, Canvas& canvas, const Column& column,
              const CachedRow& row, double y) {
    const Paint& paint = canvas.paint;
    const auto& theme = paint.theme;
    // The index is used without a check, so the row must come from a cache that was brought up to
    // date with this very list.
    const doc::Message& message = app.lists.messages[row.index];
    const RowParams& p = row.params;
    double height = message_row_height(p);

    // Painted before everything else in the row, so that the highlight lies behind the text and
    // the cards.
    if (app.view.revealed_message == message.id) {
        fill_rounded_rect(paint.scene, paint.transform,
                          {column.left + 4, y, column.right - 4, y + height},
                          theme.colors.lift(0.45), 8);
    }
    // The whole row (text and cards) opens the message's menu; its controls lie above.
    Rect whole{column.left, y, column.right, y + height};
    push_in_column(canvas, column, whole, target::MessageMenu{message.id});

    double top = y + 3;
    if (p.first_of_group) {
        auto person = app.find_person(message.author);
        if (person) {
            // The avatar reaches from y + 14 to y + 54 and adds nothing to `top`, so it can hang
            // below a short row. That is why rows just outside the viewport are painted too.
            draw_avatar(paint, person->initials, person->color_idx, person->status,
                        column.left + 36, y + 34, 20);
        } else {
            // An unknown author gets a question mark, colour 0 and no presence dot. The name below
            // falls back to colour 0 as well, so the two match.
            draw_avatar(paint, "?", 0, std::nullopt, column.left + 36, y + 34, 20);
        }
        std::string label = app.author_label(message.author);
        Color colour = palette_color(theme, person ? person->color_idx : 0);
        Size label_size = draw_text_weighted_at(paint.scene, paint.text, paint.transform, label,
                                                colour, 2, 0, 14.5, column.text_x, y + 14);
        std::string time = format_time_of_day(message.ts);
        Size time_size = paint.text.measure(time, 11.5);
        double time_x = column.text_x + label_size.width + theme.step(2);
        // Lines up the bottom edges of the name and the smaller time: with a name 18 high and a
        // time 14 high, the time starts 4 lower than the name.
        double time_y = y + 14 + label_size.height - time_size.height;
        draw_text(paint.scene, paint.text, paint.transform, time, theme.muted_text, 11.5, time_x,
                  time_y);
        if (message.pinned) {
            draw_text(paint.scene, paint.text, paint.transform, kPinMark, theme.accent_text, 11.5,
                      time_x + time_size.width + theme.step(2), time_y);
        }
        top = y + 14 + p.header_height;
    } else if (message.pinned) {
        // A row without its own header carries the mark in the avatar's gutter.
        Size mark = paint.text.measure(kPinMark, 11.5);
        // Centred on the same x as an avatar would be. It does not move `top`, so pinning such a
        // message leaves the text where it was.
        draw_text(paint.scene, paint.text, paint.transform, kPinMark, theme.accent_text, 11.5,
                  column.left + 36 - mark.width / 2, top + 2);
    }

    if (p.being_edited) {
        // No height is added here because draw_edit_box moves `top` itself.
        draw_edit_box(edit_input, canvas, column, p, top);
    } else {
        // A message without text, such as one with only an attachment, takes no space here, not
        // even the gap of 2.
        if (!message.text.empty()) {
            draw_message_text(app, paint, message, column.text_x, top, column.text_width);
            top += p.text_height + 2;
        }
    }

    // Whether the line is shown was settled when the params were built: a height of zero means
    // there is none.
    if (p.edited_line_height > 0) {
        Size size = draw_text(paint.scene, paint.text, paint.transform, "(edited) · view history",
                              theme.muted_text, 11.5, column.text_x, top);
        // The region covers just the words and one small step to their right, so the rest of the
        // line still opens the message's menu.
        push_in_column(
            canvas, column,
            {column.text_x, top, column.text_x + size.width + theme.step(1), top + size.height},
            target::EditHistory{message.id, {column.text_x, top + 18}});
        top += p.edited_line_height;
    }
    if (message.attachment) {
        draw_attachment_card(app, paint, *message.attachment, column.text_x, top,
                             column.text_width);
        top += p.attachment_height;
    }
    if (!message.reactions.empty()) {
        draw_reactions(app, canvas, column, message, top);
        top += p.reactions_height;
    } else if (whole.contains(app.view.pointer_position) && !p.being_edited) {
        // A message without reactions offers the first one while the pointer is over it, at the
        // row's top right where no text runs.
        double h = button_height(paint.text, theme);
        // This chip leaves `top` alone: it floats over the row, so nothing shifts as the pointer
        // enters or leaves. It sits lower in a row with a header, 8 below the row's top instead of
        // 1.
        double chip_y = p.first_of_group ? y + 8 : y + 1;
        draw_add_reaction_chip(app, canvas, column, message,
                               {column.right - 18 - 34, chip_y, column.right - 18, chip_y + h});
    }
    // The last part of the row, so `top` is not moved any more; the summary's height still has to
    // be counted in message_row_height.
    if (row.replies > 0) draw_thread_summary(app, canvas, column, message, row, top);
}

// Belongs after the rows in a frame, because it lies over the lower end of the column and has to
// cover both their paint and their click regions.
void draw_jump_pill(Canvas& canvas, const Column& column) {
    const Paint& paint = canvas.paint;
    // The pill grows with the theme's scale only up to 1.35: at a scale of 2 it is 36 * 1.35 =
    // 48.6 high, not 72.
    double m = std::min<double>(paint.theme.scale, 1.35);
    const char* label = "↓ Jump to latest";
    Size size = paint.text.measure_weighted(label, 12.5, 2, 0);
    double width = std::max(28 * m + size.width, 152.0);
    Rect pill{column.right - 16 - width, column.bottom - 14 - 36 * m, column.right - 16,
              column.bottom - 14};
    pelk_ui::surface::shadow(paint.scene, paint.transform, pill, 12, 3, Color::rgba8(0, 0, 0, 74));
    fill_rounded_rect(paint.scene, paint.transform, pill, paint.theme.accent, 10);
    double cy = pill.center().y;
    centred_text(paint, label, Color{1, 1, 1, 1}, 2, 12.5, pill.center().x, cy);
    // The region is 44 high around the pill's middle. At scale 1 the pill is 36 high, so clicks up
    // to 4 above or below it still count.
    push_in_column(canvas, column, {pill.x0, cy - 22, pill.x1, cy + 22}, target::JumpToLatest{});
}

}  // namespace views
