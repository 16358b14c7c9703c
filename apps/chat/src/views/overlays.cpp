// The emoji picker, the edit history and the attachment panel, in that order after the context
// menu. Sizes are window units; the attachment panel scales with the theme.

#include "views/overlays.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "app/state/app_view.hpp"
#include "app/state/attachment_files.hpp"
#include "pelk_ui/format.hpp"
#include "pelk_ui/image_store.hpp"
#include "pelk_ui/surface_paint.hpp"
#include "pelk_ui/widget/button.hpp"
#include "views/ellipsize.hpp"
#include "views/painters.hpp"
#include "views/pane_geometry.hpp"
#include "views/time_labels.hpp"

namespace views {
namespace {

constexpr double kPanelRadius = 14;
constexpr double kEdgeInset = 8;
constexpr double kPickerWidth = 320;
// Fixed, not computed from emoji_sets. The present five sets fill nine rows and end about 527
// below the panel's top; two more rows of about 42 would fit, a third would not.
constexpr double kPickerHeight = 4324.0 / 7;
// The picker's width less 12 on each side, the offset at which draw_picker starts the grid.
constexpr double kGridWidth = 296;
constexpr int kGridColumns = 7;
constexpr double kHistoryWidth = 380;
// The history panel's width less its 14 of padding on each side.
constexpr double kHistoryTextWidth = 352;
// Also compared with the status line in draw_attachment_panel, so whoever sets that status must
// use exactly this wording.
constexpr const char* kLoadingAttachments = "Loading attachments…";

// The popup's corner: the anchor moved inside the window, kEdgeInset from its edges; a window
// too short keeps the top inset and lets the popup run past the bottom.
pelk_ui::Point place_popup(const Rect& app, pelk_ui::Point anchor, double width, double height) {
    // std::clamp needs its lower bound to be no greater than the upper one, which the inner
    // std::max ensures. In a window from 0 to 300 a popup 320 wide has an upper bound of −28,
    // raised to 8, so x is 8.
    double x = std::clamp(anchor.x, app.x0 + kEdgeInset,
                          std::max(app.x1 - width - kEdgeInset, app.x0 + kEdgeInset));
    double y = std::clamp(anchor.y, app.y0 + kEdgeInset,
                          std::max(app.y1 - height - kEdgeInset, app.y0 + kEdgeInset));
    return {x, y};
}

// Shadow, fill, outline: each is painted over the one before, so the order matters.
void draw_panel(const Paint& p, const Rect& panel) {
    pelk_ui::surface::shadow(p.scene, p.transform, panel, kPanelRadius);
    fill_rounded_rect(p.scene, p.transform, panel, p.theme.popover, kPanelRadius);
    pelk_ui::surface::edge_outline(p.scene, p.transform, panel, kPanelRadius, p.theme.popover);
}

void draw_centred(const Paint& p, std::string_view text, const Color& colour, double size,
                  const Rect& box) {
    Size measured = p.text.measure(text, size);
    draw_text(p.scene, p.text, p.transform, text, colour, size, box.center().x - measured.width / 2,
              box.center().y - measured.height / 2);
}

void draw_picker(const app::AppView& app, Canvas& canvas) {
    if (!app.overlays.reaction_picker_open) return;
    const Paint& p = canvas.paint;
    // The window-wide Dismiss goes in before the emoji cells, which count on later regions winning
    // over earlier ones. The overlays below follow the same order.
    push_hit_region(canvas.regions, app.frame.app_rect, app::target::Dismiss{});

    pelk_ui::Point at =
        place_popup(app.frame.app_rect, app.overlays.picker_anchor, kPickerWidth, kPickerHeight);
    Rect panel{at.x, at.y, at.x + kPickerWidth, at.y + kPickerHeight};
    draw_panel(p, panel);

    // Whether the picker serves a message changes just the title here; the cells push the same
    // EmojiChoice either way.
    const char* title = app.overlays.reaction_picker_for ? "Add reaction" : "Emoji";
    draw_text(p.scene, p.text, p.transform, title, p.theme.text, 13, at.x + 14, at.y + 12);

    double y = at.y + 36;
    for (const EmojiSet& set : emoji_sets()) {
        draw_text(p.scene, p.text, p.transform, set.label, p.theme.muted_text, 10.5, at.x + 14, y);
        y += 16;
        // Moves y past the rows it drew, so the next label starts below them.
        draw_emoji_grid(p, at.x + 12, set.emoji, y, canvas.regions);
    }
}

// text points into the message itself, so an entry is valid only while that message stays
// unchanged. height is filled in by the measuring pass and read by the drawing pass.
struct HistoryEntryView {
    std::string label;
    const std::string* text;
    double height = 0;
};

// Runs in two passes: every entry is measured first, because the panel's height decides where it
// is placed and the panel has to be painted before the text on it.
void draw_edit_history(const app::AppView& app, Canvas& canvas) {
    if (!app.overlays.edit_history_for) return;
    const doc::Message* message = app.message_with_id(*app.overlays.edit_history_for);
    // A message that left the current channel has no history to show.
    if (!message) return;
    const Paint& p = canvas.paint;
    push_hit_region(canvas.regions, app.frame.app_rect, app::target::Dismiss{});

    std::vector<HistoryEntryView> entries;
    entries.reserve(message->history.size() + 1);
    entries.push_back({"Now · " + format_time_of_day(message->ts), &message->text, 0});
    // The current text comes first, then the stored versions from last to first.
    for (auto it = message->history.rbegin(); it != message->history.rend(); ++it) {
        entries.push_back({"Edited · " + format_time_of_day(it->ts), &it->text, 0});
    }
    // Has to cover what the drawing loop uses: it starts 38 down and advances by each height plus
    // 18 + 8 + 6 = 32. One entry 16 high gives 96 here, while the drawing ends at 86.
    double height = 44;
    for (auto& entry : entries) {
        entry.height = p.text.measure_wrapped(*entry.text, 13, 0, kHistoryTextWidth).height;
        height += entry.height + 36;
    }

    pelk_ui::Point at =
        place_popup(app.frame.app_rect, app.overlays.history_anchor, kHistoryWidth, height);
    Rect panel{at.x, at.y, at.x + kHistoryWidth, at.y + height};
    draw_panel(p, panel);
    draw_text(p.scene, p.text, p.transform, "Edit history", p.theme.text, 13, at.x + 14, at.y + 12);

    double step3 = p.theme.step(3);
    double y = at.y + 38;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        bool current = i == 0;
        draw_text(p.scene, p.text, p.transform, entries[i].label,
                  current ? p.theme.accent_text : p.theme.muted_text, 11, at.x + 14, y);
        y += 18;
        // The size 13 and the wrap width must equal those measured above, or the text would break
        // into a different number of lines than the panel has room for.
        p.text.draw_wrapped(p.scene, p.transform * Affine::translate(at.x + 14, y),
                            *entries[i].text, current ? p.theme.text : p.theme.muted_text, 13, 0,
                            kHistoryTextWidth);
        y += entries[i].height + 8;
        if (i + 1 < entries.size()) {
            pelk_ui::surface::separator(p.scene, p.transform, panel.x0 + step3, panel.x1 - step3, y,
                                        p.theme.popover);
        }
        y += 6;
    }
}

// Judges a status by its wording. The search is case-sensitive, so rewording a status can change
// its colour.
bool warns(std::string_view status) {
    return status.find("failed") != std::string_view::npos ||
           status.find("cancelled") != std::string_view::npos;
}

// A video gets a glyph and an image its picture once the store has it ready; until then, and for
// other files, a glyph stands in. The outline is drawn last so that it lies on top of the picture.
void draw_attachment_thumbnail(const app::AppView& app, const Paint& p,
                               const app::FolderEntry& file, const Rect& thumb) {
    constexpr double kThumbRadius = 8;
    bool image = app::is_image_file_name(file.name);
    if (file.is_video) {
        fill_rounded_rect(p.scene, p.transform, thumb, p.theme.input_fill, kThumbRadius);
        draw_centred(p, "🎬", p.theme.text, 16, thumb);
    } else {
        pelk_ui::image_store::ImageLookup picture;
        if (image && app.image_store) picture = app.image_store->get(file.path.string());
        if (picture.ready()) {
            pelk_ui::image_store::paint_image_cover(p.scene, p.transform, thumb, picture.image,
                                                    kThumbRadius);
        } else {
            fill_rounded_rect(p.scene, p.transform, thumb, p.theme.pane_background, kThumbRadius);
            draw_centred(p, image ? "🖼" : "📄", p.theme.text, 16, thumb);
        }
    }
    stroke_rounded_rect(p.scene, p.transform, thumb,
                        pelk_ui::tokens::colors::Colors::hairline_on(p.theme.popover), kThumbRadius,
                        1);
}

// The panel stands on the composer and grows upwards. Its height is added up from the same parts
// that are drawn below, so a change to the rows, the heading or the "more" line must be made in
// both places.
void draw_attachment_panel(const app::AppView& app, Canvas& canvas) {
    if (!app.overlays.attachment_panel_open) return;
    const Paint& p = canvas.paint;
    push_hit_region(canvas.regions, app.frame.app_rect, app::target::Dismiss{});

    const Rect& window = app.frame.app_rect;
    double s = p.theme.scale;
    // Fewer rows as each gets taller: six at scale 1 and four at 1.5 both take 312. The bounds are
    // strict, so exactly 1.5 still shows four.
    std::size_t cap = s > 1.5 ? 2 : (s > 1.15 ? 4 : 6);
    std::size_t n = app.attaching.attachment_listing.size();
    std::size_t shown = std::min(n, cap);
    double m = std::min(s, 1.2);

    // At scale 1 a window 800 wide gives 360 and one 300 wide gives 276. Below a window width of
    // 244 the floor of 220 wins.
    double width = std::max(std::min(std::min(s, 1.25) * 360, window.width() - 24), 220.0);
    // With nine files at scale 1 this is 56 for the heading, 6 × 52 + 8 for the rows, 20 for the
    // "more" line and 8 at the end: 404.
    double height = 56 * s + (n == 0 ? 46 * s : 52 * s * static_cast<double>(shown) + 8) +
                    (n > cap ? 20 * s : 0) + 8;
    Rect composer = views::composer_rect(app);
    double bottom = composer.y0 - 10;
    // In a short window the top stays 12 inside and the bottom stays above the composer, so the
    // panel becomes shorter than height.
    double top = std::max(bottom - height, window.y0 + 12);
    // Lines up with the composer, moved left if the right edge would come within 12 of the
    // window's. When both cannot hold, the left inset wins.
    double left = std::max(std::min(composer.x0, window.x1 - width - 12), window.x0 + 12);
    Rect panel{left, top, left + width, bottom};
    draw_panel(p, panel);

    draw_text(p.scene, p.text, p.transform, "Share a file", p.theme.text, 13.5, panel.x0 + 14 * m,
              panel.y0 + 12 * s);
    std::string count = std::to_string(n);
    double count_width = p.text.measure(count, 11.5).width;
    draw_text(p.scene, p.text, p.transform, count, p.theme.muted_text, 11.5,
              panel.x1 - 14 * m - count_width, panel.y0 + 14 * s);

    bool listing_pending = app.attaching.pending_listing.has_value();
    // While an empty list is loading, the same words stand in place of the rows, so showing them
    // here too would repeat them.
    if (app.attaching.status_line &&
        !(listing_pending && *app.attaching.status_line == kLoadingAttachments)) {
        std::string status = ellipsize(p.text, *app.attaching.status_line, 10.5, width - 28);
        draw_text(p.scene, p.text, p.transform, status,
                  warns(*app.attaching.status_line) ? p.theme.danger : p.theme.muted_text, 10.5,
                  panel.x0 + 14 * m, panel.y0 + 30 * s);
    }
    pelk_ui::surface::separator(p.scene, p.transform, panel.x0, panel.x1, panel.y0 + 56 * s - 4,
                                p.theme.popover);

    double row_height = 52 * s;
    // The 8 added to the rows in height is split: 4 above them here and 4 below.
    double y = panel.y0 + 56 * s + 4;
    for (std::size_t i = 0; i < shown; ++i, y += row_height) {
        const app::FolderEntry& file = app.attaching.attachment_listing[i];
        Rect row{panel.x0 + 6, y, panel.x1 - 6, y + row_height};
        if (row.contains(app.view.pointer_position)) {
            fill_rounded_rect(p.scene, p.transform, row, p.theme.colors.lift(0.35), 10);
        }
        double thumb_x = panel.x0 + 6 + 6 * m;
        // The thumbnail's width stops growing at scale 1.1, leaving the name more room, while its
        // height follows the row. At scale 1 it is 52 by 42.
        Rect thumb{thumb_x, y + 5 * m, thumb_x + 52 * std::min(s, 1.1), y + row_height - 5 * m};
        draw_attachment_thumbnail(app, p, file, thumb);

        double text_x = thumb.x1 + 12;
        double cy = row.center().y;
        // A file name may hold line breaks and other controls: shown on one line, they cannot
        // run into the size under it.
        std::string one_line = file.name;
        for (char& c : one_line) {
            // The cast matters: where char is signed, the bytes of non-ASCII characters would be
            // negative and turn into spaces. Only this copy changes; the hit region below carries
            // the real path.
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
        }
        std::string name = ellipsize(p.text, one_line, 13.5, (panel.x1 - 6 - 16) - text_x);
        draw_text(p.scene, p.text, p.transform, name, p.theme.text, 13.5, text_x, cy - 15 * m);
        draw_text(p.scene, p.text, p.transform, pelk_ui::format::bytes(file.size),
                  p.theme.muted_text, 11, text_x, cy + 4 * m);
        // One import at a time: the rows stay visible but cannot be picked meanwhile.
        if (!app.attaching.pending_import)
            push_hit_region(canvas.regions, row, app::target::AttachPick{file.path.string()});
    }

    // Nine files at scale 1 show six rows and "+3 more in the workspace".
    if (n > cap) {
        std::string more = "+" + std::to_string(n - cap) + " more in the workspace";
        draw_text(p.scene, p.text, p.transform, more, p.theme.muted_text, 11, panel.x0 + 14,
                  panel.y1 - 16);
    }
    if (n == 0) {
        std::string empty = listing_pending
                                ? std::string(kLoadingAttachments)
                                : "No attachments in " + app::attachment_root_dir().string();
        draw_text(p.scene, p.text, p.transform, ellipsize(p.text, empty, 12.5, width - 28),
                  p.theme.muted_text, 12.5, panel.x0 + 14 * m, panel.y0 + 66 * s);
    }
}

// The question asked before a delete, centred over a scrim: the question, then Cancel and the
// destructive Delete at the right, as desktop dialogs place them.
void draw_delete_question(const app::AppView& app, Canvas& canvas) {
    if (!app.overlays.pending_delete) return;
    const Paint& p = canvas.paint;
    const Rect& window = app.frame.app_rect;
    // The same 0.55 share of the scrim that draw_backdrop reaches with its pane fully open.
    fill_rect(p.scene, p.transform, window, p.theme.scrim.with_alpha(p.theme.scrim.a * 0.55f));
    push_hit_region(canvas.regions, window, app::target::Dismiss{});

    double width = std::min(400.0, window.width() - 24);
    double text_width = width - 2 * 20;
    // The question wraps, so the width has to be settled before the height can be measured.
    double text_height =
        p.text.measure_wrapped(app.overlays.pending_delete->question, 14, 0, text_width).height;
    // Space above, question, gap, buttons, space below: a question 34 high gives a panel of 122.
    // The button row is placed from the bottom with the same 32 and 16.
    double height = 20 + text_height + 20 + 32 + 16;
    double x0 = window.center().x - width / 2;
    // Sits 40 above the centre, but no nearer than 12 to the window's top.
    double y0 = std::max(window.y0 + 12, window.center().y - height / 2 - 40);
    Rect panel{x0, y0, x0 + width, y0 + height};
    draw_panel(p, panel);
    p.text.draw_wrapped(p.scene,
                        p.transform * pelk_ui::Affine::translate(panel.x0 + 20, panel.y0 + 20),
                        app.overlays.pending_delete->question, p.theme.text, 14, 0, text_width);

    double by = panel.y1 - 16 - 32;
    // Laid out from the right: Delete ends 20 inside the panel, and Cancel takes its place from
    // Delete's left edge.
    Rect confirm{panel.x1 - 20 - 88, by, panel.x1 - 20, by + 32};
    Rect cancel{confirm.x0 - p.theme.step(2) - 88, by, confirm.x0 - p.theme.step(2), by + 32};
    pelk_ui::widget::button::Button("Cancel", 13)
        .draw(p.scene, p.text, p.theme, p.transform, cancel);
    push_hit_region(canvas.regions, cancel, app::target::CancelDelete{});
    pelk_ui::widget::button::Button("Delete", 13)
        .with_style(pelk_ui::widget::button::ButtonStyle::Destructive)
        .draw(p.scene, p.text, p.theme, p.transform, confirm);
    push_hit_region(canvas.regions, confirm, app::target::ConfirmDelete{});
}

}  // namespace

// Built once, on the first call, and kept, so the reference stays valid. An emoji may appear in
// several sets, as 👍 does, so it cannot identify its cell.
const std::vector<EmojiSet>& emoji_sets() {
    static const std::vector<EmojiSet> sets{
        {"Frequent", {"👍", "🎉", "❤️", "😂", "🚀", "👀"}},
        {"Smileys", {"😀", "😄", "😁", "😂", "🙂", "😉", "😍", "😎", "🤔", "😇", "🥳", "😴"}},
        {"Gestures", {"👍", "👎", "👏", "🙌", "🙏", "💪", "🤝", "👋", "✌️", "🤙", "👀", "🫶"}},
        {"Symbols", {"❤️", "🔥", "⭐", "✨", "🎉", "🚀", "💯", "✅", "❌", "⚡", "💡", "📌"}},
        {"Objects", {"☕", "🍕", "🎧", "📷", "🖥️", "📝", "🐛", "🌈", "🌙", "☀️", "🎈", "🧩"}},
    };
    return sets;
}

// Fills rows from left to right: index 7 is the first cell of the second row. Squares are 4
// smaller than their cell, which leaves the gap between neighbours.
void draw_emoji_grid(const Paint& paint, double x, const std::vector<std::string_view>& emoji,
                     double& y, std::vector<app::HitRegion>& regions) {
    const double cell = kGridWidth / kGridColumns;
    for (std::size_t i = 0; i < emoji.size(); ++i) {
        double cx = x + static_cast<double>(i % kGridColumns) * cell;
        double cy = y + static_cast<double>(i / kGridColumns) * cell;
        Rect square{cx, cy, cx + cell - 4, cy + cell - 4};
        draw_centred(paint, emoji[i], paint.theme.text, 19, square);
        push_hit_region(regions, square, app::target::EmojiChoice{std::string(emoji[i])});
    }
    // Dividing as double lets ceil count a part-filled row: 12 emoji take 2 rows. An empty set
    // moves y by the 6 of spacing alone.
    y += std::ceil(static_cast<double>(emoji.size()) / kGridColumns) * cell + 6;
}

// The order is the stacking order. The delete question comes last, so its scrim and its Dismiss
// region cover whatever else is open; each painter returns at once when its overlay is closed.
void draw_overlays(const app::AppView& app, Canvas& canvas) {
    draw_picker(app, canvas);
    draw_edit_history(app, canvas);
    draw_attachment_panel(app, canvas);
    draw_delete_question(app, canvas);
}

}  // namespace views
