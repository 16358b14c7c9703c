// The sidebar: the rail with the inbox and workspace buttons, the workspace panel (title,
// presence chip, categories with their channels and call members) or the inbox panel, and the
// identity bar with the call's mute and deafen buttons.

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "app/state/app_view.hpp"
#include "app/state/channel_filters.hpp"
#include "doc/orders.hpp"
#include "pelk_ui/surface_paint.hpp"
#include "views/colors.hpp"
#include "views/draw.hpp"
#include "views/ellipsize.hpp"
#include "views/i18n_text.hpp"
#include "views/metrics.hpp"
#include "views/painters.hpp"
#include "views/sidebar.hpp"

namespace views {
namespace {

using app::AppView;
namespace target = app::target;
namespace subject = app::subject;
using pelk_ui::Point;

// The rail takes the first 68 units of the sidebar's 316, which leaves 248 for the panel beside
// it.
constexpr double kRailWidth = 68;
// Private to this file, while pane_geometry.cpp uses a constant of the same name from elsewhere.
// The two must agree, or the conversation would overlap the sidebar or leave a gap next to it.
constexpr double kSidebarWidth = 316;
const Color kWhite{1, 1, 1, 1};

// What every part of the sidebar paints with, and how far down its lists may reach.
struct Side {
    // The references here and below belong to the caller's frame, so a Side is built for one draw
    // and must not be kept.
    const AppView& app;
    // The one thing the sidebar lays out and draws besides the canvas: an open rename's input.
    pelk_ui::widget::text_input::TextInput& rename_input;
    Canvas& canvas;
    Scene& scene;
    TextRenderer& text;
    const pelk_ui::theme::Theme& theme;
    Affine transform;
    // Every x in the sidebar is counted from here. While the sidebar slides in, this lies left of
    // the window's edge.
    double left;
    double y0;
    double y1;
    // Lists are painted and pressable only above this line: the identity bar covers the rest.
    double list_bottom;
    // No category header (and no inbox workspace) starts below this line.
    double header_limit;
    // The channel whose row is being swiped, and how far to the left.
    std::string swiped;
    // Zero or more; row positions subtract it.
    double swipe = 0;
};

// Asked both by side_of and by draw_identity_bar, so the lists give up the bottom strip exactly
// when the bar is painted over it.
bool identity_bar_shown(const AppView& app) {
    return app.has_other_people() || app.call_state.in_call;
}

Side side_of(const AppView& app, pelk_ui::widget::text_input::TextInput& rename_input,
             Canvas& canvas, double left) {
    Paint& paint = canvas.paint;
    // draw_identity_bar measures its height with the same call. If the two differed, rows would
    // show through a gap or be cut off above the bar.
    double bar = row_height_two_lines(paint.text, paint.theme);
    double y0 = app.frame.app_rect.y0;
    double y1 = app.frame.app_rect.y1;
    // Only rows of the current workspace's list swipe; the gesture follows its channel.
    std::string swiped;
    double swipe = 0;
    if (app.view.channel_swipe.active && app.view.channel_swipe.swipeable) {
        swiped = app.view.channel_swipe.channel;
        // Only movement to the left counts: from 200 to 150 gives 50, from 200 to 230 gives 0.
        swipe = std::max(app.view.channel_swipe.start.x - app.view.channel_swipe.current.x, 0.0);
    }
    // The values follow the order of Side's members, so a new member needs its value at the same
    // place. header_limit leaves room for the bar even when none is shown: with y1 at 800, a bar
    // of 50 and a step of 4 it is 746, while list_bottom is 750 with the bar and 800 without.
    return Side{app,
                rename_input,
                canvas,
                paint.scene,
                paint.text,
                paint.theme,
                paint.transform,
                left,
                y0,
                y1,
                identity_bar_shown(app) ? y1 - bar : y1,
                y1 - bar - paint.theme.step(1),
                std::move(swiped),
                swipe};
}

// "Ag" has both an ascender and a descender, so its height suits a row whatever its own text is,
// and rows do not change height with their names.
double ag_height(TextRenderer& text, double size, int weight = 0) {
    return text.measure_weighted("Ag", size, weight, 0).height;
}

// A region for what is visible of a list row: nothing under the identity bar can be pressed.
void push_list_region(Side& s, const Rect& rect, app::UiTarget target) {
    // A row reaching past the line is cut there, and one that starts at the line has no height
    // left and pushes nothing. The clip does the same for the pixels; both are needed, since a
    // clip does not limit hit regions.
    Rect visible{rect.x0, rect.y0, rect.x1, std::min(rect.y1, s.list_bottom)};
    if (visible.is_empty()) return;
    push_hit_region(s.canvas.regions, visible, std::move(target));
}

Size text_at(Side& s, std::string_view text, const Color& colour, double size, int weight, double x,
             double y) {
    return draw_text_weighted_at(s.scene, s.text, s.transform, text, colour, weight, 0, size, x, y);
}

// Text with its left edge at x, centred vertically on cy.
void text_left_middle(Side& s, std::string_view text, const Color& colour, double size, int weight,
                      double x, double cy) {
    // Measured with the size and weight it is drawn with; a different weight here would shift the
    // text off its centre line.
    Size size_of = s.text.measure_weighted(text, size, weight, 0);
    text_at(s, text, colour, size, weight, x, cy - size_of.height / 2);
}

// Text centred on (cx, cy).
void text_centred(Side& s, std::string_view text, const Color& colour, double size, int weight,
                  double cx, double cy) {
    Size size_of = s.text.measure_weighted(text, size, weight, 0);
    text_at(s, text, colour, size, weight, cx - size_of.width / 2, cy - size_of.height / 2);
}

std::string upper_cased(std::string_view text) {
    std::string out;
    // The root locale keeps the result the same for every user; under Turkish rules "i" would
    // become a dotted capital. The result can be longer than the input, as "ß" becomes "SS", so
    // callers measure the converted text. toUTF8String appends, which is why out starts empty.
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .toUpper(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

std::string unread_label(std::uint32_t count) {
    return std::to_string(count);
}

// The leftward distance of the swipe when it holds this channel's row, else 0.
double swipe_offset(const Side& s, std::string_view channel) {
    // An empty swiped id means that no row is moving, so it must not match a channel by
    // comparison.
    return !s.swiped.empty() && channel == s.swiped ? s.swipe : 0;
}

// The delete backdrop behind a row swiped further than a pixel.
void draw_swipe_backdrop(Side& s, const Rect& resting, double sw, double trash_x) {
    // The backdrop fills the row's whole resting place, not just the uncovered strip, so callers
    // draw it before the row's own contents.
    if (!(sw > 1)) return;
    fill_rounded_rect(s.scene, s.transform, resting, faded(s.theme.danger, 0.9f), 8);
    text_centred(s, "🗑", kWhite, 14, 0, trash_x, resting.center().y);
}

bool is_renaming_channel(const AppView& app, std::string_view id) {
    // Null both when nothing is being renamed and when the open rename is for another kind of
    // subject, so a category with the same id does not match.
    const auto* channel =
        app.composing.renaming ? std::get_if<subject::Channel>(&*app.composing.renaming) : nullptr;
    return channel && channel->id == id;
}

bool is_renaming_category(const AppView& app, std::string_view id) {
    const auto* category =
        app.composing.renaming ? std::get_if<subject::Category>(&*app.composing.renaming) : nullptr;
    return category && category->id == id;
}

// --- Rail ---

void draw_rail(Side& s) {
    // Paints the inbox button and, below it, the context workspace's button. Both read inbox_mode,
    // so exactly one of them looks selected when both are there.
    const auto& theme = s.theme;
    const double L = s.left;
    fill_rect(s.scene, s.transform, {L, s.y0, L + kRailWidth, s.y1}, theme.rail);

    Rect inbox{L + 10, s.y0 + 16, L + 58, s.y0 + 64};
    Point centre = inbox.center();
    if (s.app.view.inbox_mode) {
        fill_rounded_rect(s.scene, s.transform, inbox, theme.accent, 16);
    } else {
        fill_circle(s.scene, s.transform, theme.input_fill, centre.x, centre.y, 24);
    }
    text_at(s, "✉", s.app.view.inbox_mode ? kWhite : theme.muted_text, 20, 0, centre.x - 10,
            centre.y - 12);

    // The badge sums up the unread counts and is capped: 99 reads "99", 100 reads "99+". The rows
    // show their counts in full.
    std::uint32_t unread = app::total_unread(s.app.lists.channels);
    if (unread > 0) {
        // The badge is 21 by 21 and sticks out of the button at the top right; the hit region
        // below covers the button alone.
        Rect badge{inbox.x1 - 16, inbox.y0 - 4, inbox.x1 + 5, inbox.y0 + 17};
        fill_rounded_rect(s.scene, s.transform, badge, theme.danger, 10.5);
        text_centred(s, unread > 99 ? std::string("99+") : unread_label(unread), kWhite, 9, 0,
                     badge.center().x, badge.center().y);
    }
    push_hit_region(s.canvas.regions, inbox, target::Inbox{});

    stroke_line(s.scene, s.transform, pelk_ui::surface::edge_on(theme.rail), L + 18, L + 50,
                s.y0 + 75);

    // Taken from context_workspace, not current_workspace. If no such workspace is found, the rail
    // ends with the inbox button.
    const doc::Workspace* context = s.app.workspace_with_id(s.app.selection.context_workspace);
    if (!context) return;
    Rect button{inbox.x0, s.y0 + 82, inbox.x1, s.y0 + 130};
    Point middle = button.center();
    Color glyph = kWhite;
    if (s.app.view.inbox_mode) {
        fill_circle(s.scene, s.transform, theme.input_fill, middle.x, middle.y, 24);
        glyph = theme.muted_text;
    } else {
        fill_rounded_rect(s.scene, s.transform, {L + 3, s.y0 + 90, L + 7, s.y0 + 122}, theme.text,
                          2);
        fill_rounded_rect(s.scene, s.transform, button, palette_color(theme, context->color_idx),
                          16);
    }
    text_centred(s, context->glyph, glyph, 17, 3, middle.x, middle.y);
    push_hit_region(s.canvas.regions, button, target::CurrentContext{});
}

// --- Channel rows ---

using ChannelList = std::vector<const doc::Channel*>;

// The rows of the workspace panel, from one pass over the channels rather than one per
// category: the current workspace's unarchived channels by their category id, each list in
// order, and those without a category or whose category is no longer one of the workspace's.
struct PanelChannels {
    // The keys are views and the values pointers into app.lists, so the lists hold only while
    // those records stay where they are.
    std::unordered_map<std::string_view, ChannelList> by_category;
    ChannelList without_category;
};

PanelChannels panel_channels(const AppView& app) {
    std::unordered_set<std::string_view> listed;
    for (const auto& category : app.lists.categories) {
        // Only this workspace's categories count as listed; a channel that names any other id
        // falls to without_category.
        if (app::in_current_workspace(category, app.selection.current_workspace))
            listed.insert(category.id);
    }
    PanelChannels lists;
    for (const auto& channel : app.lists.channels) {
        if (!app::in_current_workspace_unarchived(channel, app.selection.current_workspace))
            continue;
        // Filed under its category id even if that is empty or not listed, and then also in
        // without_category. The panel still draws it once, because it looks up only the ids of its
        // own categories.
        lists.by_category[channel.category].push_back(&channel);
        if (channel.category.empty() || !listed.count(channel.category)) {
            lists.without_category.push_back(&channel);
        }
    }
    auto by_order = [](const doc::Channel* a, const doc::Channel* b) {
        return doc::order_before(*a, *b);
    };
    // Sorted after the pass, once per list. Being stable, the sort leaves channels of equal order
    // as app.lists has them.
    for (auto& [category, list] : lists.by_category)
        std::stable_sort(list.begin(), list.end(), by_order);
    std::stable_sort(lists.without_category.begin(), lists.without_category.end(), by_order);
    return lists;
}

const ChannelList& rows_in(const PanelChannels& lists, std::string_view category) {
    // Static, so that the reference returned for a category without channels stays valid.
    static const ChannelList kNone;
    auto found = lists.by_category.find(category);
    return found == lists.by_category.end() ? kNone : found->second;
}

// No value asks for the rows outside the categories. An empty string is a value and looks up the
// category id "" instead.
const ChannelList& rows_of(const PanelChannels& lists, const std::optional<std::string>& category) {
    return category ? rows_in(lists, *category) : lists.without_category;
}

// x and y place the text, not the box: the box starts 4 to the left and 3 above, and with a width
// of 100 it ends at x + 100 while the input ends at x + 92. The input is laid out on every frame
// before it is drawn, so it follows a row that moves.
void draw_rename_box(Side& s, double x, double y, double width) {
    Rect box{x - 4, y - 3, x + width, y + 19};
    fill_rounded_rect(s.scene, s.transform, box, s.theme.input_fill, 5);
    stroke_rounded_rect(s.scene, s.transform, box, s.theme.focus, 5, 1.1);
    auto& input = s.rename_input;
    input.apply_layout_external({x, y, x + width - 8, y + 16});
    input.set_focused(true);
    input.draw(s.scene, s.theme, s.transform);
    push_list_region(s, box, target::FocusRename{});
}

// The call members under a voice channel's row.
double draw_voice_members(Side& s, const doc::Channel& channel, double y) {
    // Answers the y below the last member. When the list runs out of room that y is at or past
    // list_bottom, so the caller's own loop stops as well.
    const auto& theme = s.theme;
    const double x = s.left + kRailWidth;
    const double x1 = s.left + kSidebarWidth;
    const double line = std::max(2 * theme.step(1) + ag_height(s.text, 12), 24.0);
    for (const auto& member : s.app.voice_members_of(channel.id)) {
        auto person = s.app.find_person(member.user);
        // A member who is not among the people is skipped and takes up no line.
        if (!person) continue;
        if (y >= s.list_bottom) break;
        double cy = y + line / 2;
        // Being muted overrides talking: a muted member gets neither the ring nor the bright name.
        bool live = member.talking && !member.muted;
        if (live) stroke_circle(s.scene, s.transform, theme.colors.base, x + 47, cy, 11.5, 2);
        draw_avatar(s.canvas.paint, person->initials, person->color_idx, std::nullopt, x + 47, cy,
                    9);
        // The panel is 248 wide, so a name gets 144 and ends by x + 206, leaving 16 before the
        // glyph at x + 222.
        std::string name = ellipsize(s.text, s.app.display_name(member.user), 12, x1 - x - 104);
        text_left_middle(s, name, live ? theme.text : theme.muted_text, 12, 0, x + 62, cy);
        // One glyph at most: muted goes before audio only.
        if (member.muted) {
            text_left_middle(s, "🔇", theme.danger, 11, 0, x1 - 26, cy);
        } else if (member.audio_only) {
            text_left_middle(s, "🎧", theme.muted_text, 11, 0, x1 - 26, cy);
        }
        y += line + 2;
    }
    return y;
}

// Draws the rows for plain, categorised and archived channels alike, each voice row followed by
// its members, and answers the y where the next thing may start. The caller must have sorted the
// channels; the rows appear in the order given.
double draw_channel_rows(Side& s, const ChannelList& channels, double y) {
    const auto& theme = s.theme;
    auto& app = s.app;
    const double x = s.left + kRailWidth;
    const double x1 = s.left + kSidebarWidth;
    const double h = std::max(2 * theme.step(1) + ag_height(s.text, 14, 2), 32.0);
    for (const doc::Channel* listed : channels) {
        if (y >= s.list_bottom) break;
        const doc::Channel& channel = *listed;
        double sw = swipe_offset(s, channel.id);
        // The row moves left with the swipe, and what is placed from row.x0 and row.x1 moves with
        // it, its hit region included.
        Rect row{x + 8 - sw, y, x1 - 8 - sw, y + h};
        double rw = row.width();
        double cy = y + h / 2;
        draw_swipe_backdrop(s, {x + 8, y, x1 - 8, y + h}, sw, x1 - 30);

        bool voice = channel.kind == model::ChannelKind::Voice;
        bool current = channel.id == app.selection.current_channel;
        Color prefix = theme.muted_text;
        // A voice channel is not highlighted even when it is the current one; the dot at its right
        // end shows the call instead.
        if (current && !voice) {
            fill_rounded_rect(s.scene, s.transform, row, theme.colors.lift(0.72), 8);
            fill_rounded_rect(s.scene, s.transform, {x, cy - 10, x + 4, cy + 10}, theme.accent, 2);
            prefix = theme.accent_text;
        }
        // Joining a call writes: a reader's voice rows show disabled.
        const bool disabled = voice && !app.can_write();
        if (disabled) prefix = disabled_text(theme);
        text_left_middle(s, voice ? "🔊" : "#", prefix, 14, 0, row.x0 + 10, cy);

        bool renaming = is_renaming_channel(app, channel.id);
        if (renaming) {
            // The box, like the name it replaces, starts 32 into the row and ends 48 before its
            // right end, which leaves room for the badge or the dot.
            draw_rename_box(s, row.x0 + 32, y + 6, rw - 80);
        } else {
            bool unread = channel.unread > 0;
            int weight = unread ? 2 : 0;
            std::string name = ellipsize(s.text, channel.name, 14, rw - 80, weight);
            Color ink = unread || current ? theme.text : theme.muted_text;
            text_left_middle(s, name, disabled ? disabled_text(theme) : ink, 14, weight,
                             row.x0 + 32, cy);
        }

        // The call's dot and the unread badge share one place, and the dot wins: while the user is
        // in this channel's call its unread count is not shown.
        if (app.call_state.in_call && app.call_state.channel == channel.id) {
            fill_circle(s.scene, s.transform, theme.colors.base, row.x1 - 16, cy, 4);
        } else if (channel.unread > 0) {
            std::string count = unread_label(channel.unread);
            Size size = s.text.measure(count, 11);
            double b = std::max(size.height + theme.step(1), 18.0) / 2;
            // The badge is 14 wider than its number, 7 on each side. Its corner radius is half its
            // height, which makes the ends round.
            Rect badge{row.x1 - size.width - 22, cy - b, row.x1 - 8, cy + b};
            fill_rounded_rect(s.scene, s.transform, badge, theme.accent, b);
            text_at(s, count, kWhite, 11, 0, badge.x0 + 7, cy - size.height / 2);
        }

        // While renaming, the row pushes nothing: its region would come after the box's, lie on
        // top of it and take the presses meant for the input. A disabled voice row does push one,
        // since only its colours change.
        if (!renaming) {
            if (voice) {
                push_list_region(s, row, target::VoiceChannel{channel.id});
            } else {
                push_list_region(s, row, target::Channel{channel.id});
            }
        }
        y += h + 2;
        // The members move the following rows down, so y must go on from what this call answers.
        if (voice) y = draw_voice_members(s, channel, y);
    }
    return y;
}

// --- Workspace panel ---

// The Archived group's header, collapsed until opened, shared by the workspace panel and the
// inbox: its rows open the channel and offer "Unarchive" in their menu. Answers the y below it.
double draw_archived_header(Side& s, double y, double h, std::size_t count) {
    // The label is upper-cased before the count is added. The region covers the panel's whole row
    // width, so a press on the arrow, the label or the empty space toggles the group.
    const auto& theme = s.theme;
    const double L = s.left;
    double cy = y + h / 2;
    text_left_middle(s, s.app.view.archived_expanded ? "▾" : "▸", theme.muted_text, 10, 0, L + 76,
                     cy);
    std::string label = upper_cased("Archived") + " · " + std::to_string(count);
    text_left_middle(s, label, theme.muted_text, 10.5, 2, L + 94, cy);
    push_list_region(s, {L + 76, y, L + 308, y + h}, target::ArchivedToggle{});
    return y + h + 2;
}

// Archived channels stay reachable: a group after the categories.
void draw_archived_group(Side& s, double y, double h) {
    auto& app = s.app;
    ChannelList archived;
    for (const auto& channel : app.lists.channels) {
        // The category plays no part here, so an archived channel is found even when its category
        // is collapsed or gone. Voice channels are included, unlike in the inbox's group.
        if (channel.workspace == app.selection.current_workspace && channel.archived)
            archived.push_back(&channel);
    }
    // Without archived channels there is no header either. The same limit holds as for category
    // headers, so nothing starts where the identity bar may be.
    if (archived.empty() || y > s.header_limit) return;
    std::stable_sort(
        archived.begin(), archived.end(),
        [](const doc::Channel* a, const doc::Channel* b) { return doc::order_before(*a, *b); });
    y = draw_archived_header(s, y, h, archived.size());
    // Collapsed, the group is its header and count alone.
    if (app.view.archived_expanded) draw_channel_rows(s, archived, y);
}

// Fixes the head first, since the place of the presence chip decides where the content begins.
// Below that everything runs down one y: the add button, the channels without a category, the
// categories, then the archived group.
void draw_workspace_panel(Side& s) {
    const auto& theme = s.theme;
    auto& app = s.app;
    const double L = s.left;
    const double panel_x0 = L + kRailWidth;
    const double panel_x1 = L + kSidebarWidth;
    const double title_x = panel_x0 + theme.step(4);

    const doc::Workspace* workspace = app.workspace_with_id(app.selection.current_workspace);
    std::string title = (workspace ? workspace->name : std::string()) + " channels";
    double title_room = panel_x1 - theme.step(3) - title_x;
    double content = s.y0 + 52;

    if (app.has_other_people()) {
        std::string chip_text = presence_chip_text(app);
        double width =
            2 * theme.step(2) + 6 + theme.step(1) + s.text.measure(chip_text, 10.5).width;
        double chip_x1 = panel_x1 - theme.step(3);
        // The title's room if the chip stands beside it. With steps of 4 to 16, title_x is 16 and
        // chip_x1 236 into the panel: a chip 100 wide leaves 112 and stays on the title's line;
        // one of 150 leaves 62, under the 72 needed, so it moves below the title and the content
        // starts at 70 instead of 52.
        double room = chip_x1 - width - theme.step(2) - title_x;
        Rect chip;
        if (room >= 72) {
            chip = {chip_x1 - width, s.y0 + 17, chip_x1, s.y0 + 35};
            title_room = room;
        } else {
            chip = {title_x, s.y0 + 52 - theme.step(2), title_x + width, s.y0 + 70 - theme.step(2)};
            content = s.y0 + 70;
        }
        double cy = chip.center().y;
        pelk_ui::surface::card(s.scene, s.transform, chip, 9, theme.colors.lift(0.72));
        double dot_x = chip.x0 + theme.step(2) + 3;
        fill_circle(s.scene, s.transform, theme.colors.base, dot_x, cy, 3);
        text_left_middle(s, chip_text, theme.muted_text, 10.5, 0, dot_x + 3 + theme.step(1), cy);
    }
    text_left_middle(s, ellipsize(s.text, title, theme.title_font_size, title_room), theme.text,
                     theme.title_font_size, 0, title_x, s.y0 + 26);

    pelk_ui::surface::separator(s.scene, s.transform, panel_x0, panel_x1, content,
                                theme.pane_background);
    // Keeps rows out of the title and the identity bar. The pop at the end of the function must be
    // reached on every path, so the loops below break and do not return.
    push_clip(s.scene, s.transform, {panel_x0, content, panel_x1, s.list_bottom});

    Size chip_size = add_category_chip_size(s.text, theme);
    Rect add{panel_x0 + theme.step(3), content + 6, panel_x0 + theme.step(3) + chip_size.width,
             content + 6 + chip_size.height};
    // Without write permission the writing controls (the add buttons, the category headers
    // whose collapse is stored) show disabled; their tooltip says why.
    const bool live = app.can_write();
    const Color add_ink = live ? theme.muted_text : disabled_text(theme);
    pelk_ui::surface::card(s.scene, s.transform, add, 7,
                           live ? theme.colors.lift(0.35) : disabled_fill(theme.colors.lift(0.35)));
    text_centred(s, i18n_text("chat-sidebar-add-category"), add_ink, 11, 0, add.center().x,
                 add.center().y);
    // Pushed with or without write permission; live changes only the colours.
    push_list_region(s, add, target::AddCategory{app.selection.current_workspace});

    PanelChannels lists = panel_channels(app);
    double y = draw_channel_rows(s, lists.without_category, add.y1 + theme.step(2));

    // Holds copies, so sorting leaves the app's own order alone. The rows are still found for a
    // copy, because the lookup compares the id's text and not its address.
    std::vector<doc::Category> categories;
    for (const auto& category : app.lists.categories) {
        if (app::in_current_workspace(category, app.selection.current_workspace))
            categories.push_back(category);
    }
    std::stable_sort(
        categories.begin(), categories.end(),
        [](const doc::Category& a, const doc::Category& b) { return doc::order_before(a, b); });

    const double h = std::max(2 * theme.step(1) + ag_height(s.text, 10.5, 2), 24.0);
    for (const auto& category : categories) {
        // Breaking here also keeps the archived group away: it gets the same y and tests it
        // against the same limit.
        if (y > s.header_limit) break;
        double cy = y + h / 2;
        text_left_middle(s, category.collapsed ? "▸" : "▾", add_ink, 10, 0, L + 76, cy);

        // A square as wide as the header is high, at the row's right end. The category's name, or
        // its rename box, has to end at its left edge.
        Rect square{L + 308 - h, y, L + 308, y + h};
        text_centred(s, "+", add_ink, 16, 0, square.center().x, cy);
        push_list_region(s, square,
                         target::AddChannel{app.selection.current_workspace, category.id});

        const double name_x = L + 94;
        bool renaming = is_renaming_category(app, category.id);
        if (renaming) {
            // The floor of 20 keeps the input usable when a tall header, and so a wide square,
            // leaves little room.
            draw_rename_box(s, name_x, y + (h - 16) / 2, std::max(square.x0 - name_x, 20.0));
        } else {
            std::string name =
                ellipsize(s.text, upper_cased(category.name), 10.5, square.x0 - name_x, 2);
            text_left_middle(s, name, add_ink, 10.5, 2, name_x, cy);
            // While the name is edited the box takes presses, as on a channel row.
            push_list_region(s, {L + 76, y, square.x0 - theme.step(1), y + h},
                             target::CategoryToggle{category.id});
        }
        y += h + 2;
        // Only the rows depend on collapsed; the header and its plus stay, so a channel can be
        // added to a closed category.
        if (!category.collapsed) y = draw_channel_rows(s, rows_in(lists, category.id), y);
        y += 6;
    }
    draw_archived_group(s, y, h);
    s.scene.pop_clip();
}

// --- Inbox panel ---

void draw_inbox_row(Side& s, const doc::Channel& channel, double y, double h) {
    const auto& theme = s.theme;
    auto& app = s.app;
    const double L = s.left;
    // Each x below subtracts this, except for the backdrop and the current row's bar, which stay
    // in place while the row moves.
    double sw = swipe_offset(s, channel.id);
    Rect row{L + 76 - sw, y, L + 308 - sw, y + h};
    double cy = y + h / 2;
    draw_swipe_backdrop(s, {L + 76, y, L + 308, y + h}, sw, L + kSidebarWidth - 30);

    bool current = channel.id == app.selection.current_channel;
    bool unread = channel.unread > 0;
    Color prefix = theme.muted_text;
    if (current) {
        fill_rounded_rect(s.scene, s.transform, row, faded(theme.accent, 0.16f), 8);
        // Half the bar's height: a row of 36 gives a bar of 22, and a very low row still gets 8.
        double b = std::max(h - 14, 8.0) / 2;
        fill_rounded_rect(s.scene, s.transform, {L + 68, cy - b, L + 72, cy + b}, theme.accent, 2);
        prefix = theme.on_accent;
    }
    text_left_middle(s, "#", prefix, 14, 0, L + 86 - sw, cy);

    // Where the name must stop: the row's inner right edge, or the badge's left edge when there is
    // one. Long counts therefore shorten the name and do not run into it.
    double name_end = L + 302 - sw;
    if (unread) {
        std::string count = unread_label(channel.unread);
        Size size = s.text.measure(count, 11);
        double bh = std::max(2 * theme.step(1) + size.height, 18.0);
        double bw = size.width + 2 * theme.step(1) + 6;
        Rect badge{L + 302 - sw - bw, cy - bh / 2, L + 302 - sw, cy + bh / 2};
        fill_rounded_rect(s.scene, s.transform, badge, theme.accent, bh / 2);
        text_centred(s, count, kWhite, 11, 0, badge.center().x, cy);
        name_end = badge.x0;
    }

    const double name_x = L + 108 - sw;
    double room = name_end - theme.step(2) - name_x;
    bool renaming = is_renaming_channel(app, channel.id);
    if (renaming) {
        // As in the workspace panel, a row being renamed pushes only the box's region, so the
        // press reaches the input and does not open the channel.
        draw_rename_box(s, name_x, cy - 8, std::max(room, 20.0));
    } else {
        int weight = unread ? 2 : 0;
        std::string name = ellipsize(s.text, channel.name, 13.5, room, weight);
        text_left_middle(s, name, unread || current ? theme.text : theme.muted_text, 13.5, weight,
                         name_x, cy);
        push_list_region(s, row, target::Channel{channel.id});
    }
}

void draw_inbox_panel(Side& s) {
    const auto& theme = s.theme;
    auto& app = s.app;
    const double L = s.left;
    const double panel_x0 = L + kRailWidth;
    const double panel_x1 = L + kSidebarWidth;

    text_at(s, "Inbox", theme.text, 17, 0, L + 84, s.y0 + 13);
    text_at(s, "Conversations across Pelk workspaces", theme.muted_text, 10.5, 0, L + 84,
            s.y0 + 36);
    stroke_line(s.scene, s.transform, pelk_ui::surface::edge_on(theme.pane_background), L + 80,
                L + 304, s.y0 + 58);
    push_clip(s.scene, s.transform, {panel_x0, s.y0 + 59, panel_x1, s.list_bottom});

    // Pointers are sorted, not the records. The names compare byte by byte, so "Zoo" comes before
    // "apple".
    std::vector<const doc::Workspace*> workspaces;
    workspaces.reserve(app.lists.workspaces.size());
    for (const auto& workspace : app.lists.workspaces) workspaces.push_back(&workspace);
    std::stable_sort(
        workspaces.begin(), workspaces.end(),
        [](const doc::Workspace* a, const doc::Workspace* b) { return a->name < b->name; });
    // Every workspace's text channels from one pass over the channels, not one per workspace;
    // the archived ones wait in a group of their own at the end.
    std::unordered_map<std::string_view, ChannelList> text_channels;
    std::unordered_map<std::string_view, ChannelList> archived_channels;
    std::size_t archived_count = 0;
    for (const auto& channel : app.lists.channels) {
        // Each channel is tested against its own workspace, which lets a single pass serve them
        // all.
        if (app::in_workspace_text_unarchived(channel, channel.workspace)) {
            text_channels[channel.workspace].push_back(&channel);
        } else if (channel.archived && channel.kind == model::ChannelKind::Text) {
            archived_channels[channel.workspace].push_back(&channel);
            ++archived_count;
        }
    }
    const double header = std::max(2 * theme.step(1) + ag_height(s.text, 10), 22.0);
    const double h = std::max(2 * theme.step(2) + ag_height(s.text, 13.5, 2), 36.0);
    double y = s.y0 + 68;
    for (const doc::Workspace* workspace : workspaces) {
        auto found = text_channels.find(workspace->id);
        // A workspace without unarchived text channels gets no heading.
        if (found == text_channels.end()) continue;
        ChannelList& list = found->second;
        // Like the category headers of the workspace panel: none starts in the identity bar's
        // place.
        if (y > s.header_limit) break;
        // Sorted only once its heading is sure to be drawn, so workspaces below the limit cost no
        // sorting.
        std::stable_sort(
            list.begin(), list.end(),
            [](const doc::Channel* a, const doc::Channel* b) { return doc::inbox_before(*a, *b); });

        text_left_middle(s, upper_cased(workspace->name), faded(theme.muted_text, 0.78f), 10, 0,
                         panel_x0 + theme.step(4), y + header / 2);
        y += header + 2;
        for (const doc::Channel* channel : list) {
            // Leaves this workspace's rows only. The y it leaves is past the limit, so the next
            // heading ends the outer loop.
            if (y >= s.list_bottom) break;
            draw_inbox_row(s, *channel, y, h);
            y += h + 2;
        }
        y += theme.step(2);
    }

    if (archived_count > 0 && y <= s.header_limit) {
        const double archived_header =
            std::max(2 * theme.step(1) + ag_height(s.text, 10.5, 2), 24.0);
        y = draw_archived_header(s, y, archived_header, archived_count);
        // By workspace name as above, then in each workspace's own order.
        for (const doc::Workspace* workspace : workspaces) {
            // Collapsed, the group has its header but no rows. Tested inside the loop, it ends the
            // loop at the first workspace.
            if (!app.view.archived_expanded) break;
            auto found = archived_channels.find(workspace->id);
            if (found == archived_channels.end()) continue;
            ChannelList& list = found->second;
            std::stable_sort(list.begin(), list.end(),
                             [](const doc::Channel* a, const doc::Channel* b) {
                                 return doc::order_before(*a, *b);
                             });
            for (const doc::Channel* channel : list) {
                // The y stays past list_bottom, so later workspaces draw nothing either.
                if (y >= s.list_bottom) break;
                draw_inbox_row(s, *channel, y, h);
                y += h + 2;
            }
        }
    }
    s.scene.pop_clip();
}

// --- Identity bar ---

void draw_identity_bar(Side& s) {
    // Draws the user at the left and, during a call, the two buttons at the right. The buttons are
    // measured first because they decide where the name and the status must end.
    auto& app = s.app;
    if (!identity_bar_shown(app)) return;
    const auto& theme = s.theme;
    const double L = s.left;
    const double height = row_height_two_lines(s.text, theme);
    const double cy = s.y1 - height / 2;
    // Starts beside the rail, which has already been painted in the same colour down to the
    // window's bottom.
    fill_rect(s.scene, s.transform, {L + kRailWidth, s.y1 - height, L + kSidebarWidth, s.y1},
              theme.rail);

    bool in_call = app.call_state.in_call;
    Rect mute;
    Rect deafen;
    double text_end = L + kSidebarWidth - theme.step(3);
    if (in_call) {
        double glyph = 0;
        // All four glyphs are measured, not just the two on show, so the buttons keep their width
        // when mute or deafen changes. With a step(2) of 8, a widest glyph of 18 gives 34, while
        // one of 14 gives 30 and is raised to 32.
        for (std::string_view emoji : {"🔇", "🎤", "🔕", "🎧"})
            glyph = std::max(glyph, s.text.measure(emoji, 14).width);
        double w = std::max(2 * theme.step(2) + glyph, 32.0);
        double right = L + kSidebarWidth - theme.step(3);
        mute = {right - w, cy - w / 2, right, cy + w / 2};
        // Mute is outermost and deafen one step to its left: at a width of 34 and a step of 4,
        // they start 34 and 72 before the right margin.
        deafen = mute.translate(-(w + theme.step(1)), 0);
        text_end = deafen.x0 - theme.step(2);
    }

    // If the user is not among the people, the name and avatar are left out but the call buttons
    // are still drawn.
    if (auto self = app.find_person(app.local.identity.id)) {
        // The radius grows with the theme's scale but does not shrink below 16: a scale of 1.5
        // gives 24, one of 0.8 still 16.
        double r = 16 * std::max(static_cast<double>(theme.scale), 1.0);
        double cx = L + kRailWidth + theme.step(3) + r;
        draw_avatar(s.canvas.paint, self->initials, self->color_idx, self->status, cx, cy, r);
        double x = cx + r + theme.step(2);
        std::string name = ellipsize(s.text, app.display_name(self->id), 13, text_end - x);
        std::string status =
            i18n_text(in_call ? "chat-identity-in-voice" : "chat-identity-available");
        double name_h = s.text.measure(name, 13).height;
        double status_h = s.text.measure(status, 11).height;
        // Centres the two lines as one block: heights of 16 and 14 start 15 above the middle, with
        // the status directly under the name.
        double top = cy - (name_h + status_h) / 2;
        text_at(s, name, theme.text, 13, 0, x, top);
        text_at(s, ellipsize(s.text, status, 11, text_end - x), theme.muted_text, 11, 0, x,
                top + name_h);
    }

    // Outside a call both rectangles are still empty, so nothing may be painted or pushed from
    // them.
    if (!in_call) return;
    const auto& call = app.call_state;
    fill_rounded_rect(s.scene, s.transform, mute,
                      call.muted ? theme.danger : theme.colors.lift(0.72), 8);
    text_centred(s, call.muted ? "🔇" : "🎤", theme.text, 14, 0, mute.center().x, mute.center().y);
    push_hit_region(s.canvas.regions, mute, target::CallMute{});
    fill_rounded_rect(s.scene, s.transform, deafen,
                      call.deafened ? theme.danger : theme.colors.lift(0.72), 8);
    text_centred(s, call.deafened ? "🔕" : "🎧", theme.text, 14, 0, deafen.center().x,
                 deafen.center().y);
    push_hit_region(s.canvas.regions, deafen, target::CallDeafen{});
}

}  // namespace

// Counts only people who are Online, so idle ones are left out, but chooses the noun from
// everyone: one person online beside an offline agent reads "1 collaborator online".
std::string presence_chip_text(const AppView& app) {
    std::size_t online = 0;
    bool agents = false;
    for (const auto& person : app.lists.people) {
        if (person.status == doc::PresenceStatus::Online) ++online;
        agents = agents || person.agent;
    }
    const char* noun = agents ? (online == 1 ? "collaborator" : "collaborators")
                              : (online == 1 ? "person" : "people");
    return std::to_string(online) + " " + noun + " online";
}

// Draws one category's rows outside the full sidebar, or with no category those that belong to
// none, and answers the y below them. It sets no clip, so a row may be painted past list_bottom,
// though its region is still cut there.
double draw_category_channels(const AppView& app,
                              pelk_ui::widget::text_input::TextInput& rename_input, Canvas& canvas,
                              double left, const std::optional<std::string>& category, double y) {
    Side s = side_of(app, rename_input, canvas, left);
    // The list is a reference into the temporary that panel_channels returns. That lives until the
    // end of this statement, so the call must stay one expression or the lists need a variable of
    // their own.
    return draw_channel_rows(s, rows_of(panel_channels(app), category), y);
}

void draw_rename_input(const AppView& app, pelk_ui::widget::text_input::TextInput& rename_input,
                       Canvas& canvas, double x, double y, double width) {
    // The left edge can be 0, because the box is placed by x and y alone; Side supplies the input,
    // the theme and the line that cuts the region.
    Side s = side_of(app, rename_input, canvas, 0);
    draw_rename_box(s, x, y, width);
}

void draw_sidebar(const AppView& app, pelk_ui::widget::text_input::TextInput& rename_input,
                  Canvas& canvas, double left) {
    // The order below matters. The panel's background must come before its contents, and the
    // identity bar comes last so that it lies over whatever the panel painted in its place and its
    // buttons are on top.
    Side s = side_of(app, rename_input, canvas, left);
    draw_rail(s);
    fill_rect(s.scene, s.transform, {left + kRailWidth, s.y0, left + kSidebarWidth, s.y1},
              s.theme.pane_background);
    if (app.view.inbox_mode) {
        draw_inbox_panel(s);
    } else {
        draw_workspace_panel(s);
    }
    draw_identity_bar(s);
}

}  // namespace views
