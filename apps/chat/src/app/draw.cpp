// The frame: ChatApp::draw steps the frame's own state (scale, pane toggles, the draft's
// measure, the call roster and metrics, the tooltip), then calls the painters in order, which
// read the app through its read model, and keeps what they answer (the conversation's scroll, a
// keyboard focus that fell off the targets, the hit regions). Later sections paint over
// earlier ones and their regions lie on top. Every write of a frame happens here.

#include <algorithm>
#include <cstdint>

#include "app/chat_app.hpp"
#include "app/input/semantic_targets.hpp"
#include "pelk_ui/text_render.hpp"
#include "pelk_ui/theme.hpp"
#include "render_call/call_stage.hpp"
#include "render_call/floating_call.hpp"
#include "render_call/floating_geometry.hpp"
#include "views/draw.hpp"
#include "views/frame_geometry.hpp"
#include "views/painters.hpp"

namespace app {
namespace {

using pelk_ui::text_render::TextRenderer;
using pelk_ui::theme::Theme;

constexpr float kFloatingMaxScale = 1.25f;
// From this many tiles on, the roster is too long to show.
constexpr std::size_t kRosterTileLimit = 13;

// The draft's wrapped height, measured again only when the draft, the composer's width or the
// font set changed.
void measure_draft(ChatApp& app, TextRenderer& text) {
    double width =
        std::max(app.conversation_right() - app.conversation_left() - views::kComposerTextPadding,
                 views::kComposerMinTextWidth);
    DraftMeasure& m = app.frame.draft_measure;
    std::uint64_t generation = text.generation();
    if (m.width == width && m.text_generation == generation &&
        m.text == app.composing.channel_draft)
        return;
    m.text = app.composing.channel_draft;
    m.width = width;
    m.text_generation = generation;
    m.height = m.text.empty()
                   ? 0
                   : text.measure_wrapped(m.text, views::kComposerTextSize, 0, width).height;
}

// Moves the participants roster toward open (shown, fewer than 13 tiles) or closed; a value
// pinned by a screenshot scene stays.
void advance_call_roster(ChatApp& app, const Theme& theme, pelk_ui::widget::Instant now) {
    RosterTransition& roster = app.call_state.roster;
    if (roster.pinned) {
        roster.animating = false;
        return;
    }
    bool open = app.call_state.participants_open && app.call_tiles().size() < kRosterTileLimit;
    double target = open ? 1 : 0;
    if (!app.roster_motion) {
        app.roster_motion = pelk_ui::transition::Transition::at(target);
    } else if (app.roster_motion->target() != target) {
        app.roster_motion->set_target(target, now, theme);
    }
    roster.value = app.roster_motion->value(now);
    roster.animating = app.roster_motion->is_animating(now);
}

// The rectangle of the target the keyboard focus is on; none when the focus points past this
// frame's targets (they went away), and then the focus is to be dropped.
std::optional<pelk_ui::Rect> focused_rect(const ChatApp& app,
                                          const std::vector<HitRegion>& regions) {
    auto targets = dedupe_by_control_id(collect_semantic_targets(app, regions));
    if (*app.keyboard_focus >= targets.size()) return std::nullopt;
    return targets[*app.keyboard_focus].rect;
}

}  // namespace

void ChatApp::apply_conversation_scroll(const views::ConversationScroll& found) {
    if (found.revealed) reveal_pending = false;
    conversation_scroll = found.scroll;
    conversation_content_height = found.content_height;
    stick_to_latest = found.stick_to_latest;
}

void ChatApp::draw(pelk_ui::widget::PaintContext& context) {
    const Theme& theme = context.theme;

    // The frame's own state first, from the theme, the app rectangle and the clock: the scale,
    // the narrow layouts and the panes' slide. The app rectangle is already in logical units.
    scale = theme.scale;
    double width = app_rect.width();
    if (width >= 1) {
        narrow_navigation = width < views::kWideNavigationWidth;
        narrow_details = width < views::kWideDetailsWidth;
        navigation_toggle.set_narrow(narrow_navigation);
        // A thread the user opened stays open when the window crosses a layout boundary.
        bool thread_shown = thread_parent && details_toggle.user_override == true;
        details_toggle.set_narrow(narrow_details);
        if (thread_shown) details_toggle.user_override = true;
        bool navigation_moving = navigation_toggle.step(narrow_navigation, context.now);
        bool details_moving = details_toggle.step(narrow_details, context.now);
        panes_animating = navigation_moving || details_moving;
    }
    measure_draft(*this, context.text);

    // The call roster's animation, and the floating call's chrome around its self view.
    if (call_state.in_call) advance_call_roster(*this, theme, context.now);
    if (call_state.in_call && !call_state.expanded) {
        call_state.placement.set_attached_chrome(kFloatingSideMargin, kFloatingTopChrome,
                                                 kFloatingSideMargin, call_roster_height());
    }
    bool call_expanded = call_state.in_call && call_state.expanded;

    // The tooltip's delay and fade advance with the frame clock.
    tooltip.tick(context.now);

    // The painters, in the order their pixels stack. Each reads the read model; what it lays
    // out besides the canvas (a text input, the row cache, the self view) is passed to it.
    std::vector<HitRegion> regions;
    regions.reserve(hit_regions.size());
    views::Canvas canvas{views::Paint{context.scene, context.text, theme, context.transform},
                         regions};
    const views::Paint& p = canvas.paint;
    // References to the records: what the frame changes below, the painters after it see.
    const AppView model = read_model();

    // Under an expanded call that covers every pixel the chat's painters still run (their layout
    // and regions), but an empty clip spares rasterising what the backdrop paints over.
    bool chat_hidden = expanded_call_hides_window(model, context);
    if (chat_hidden) p.scene.push_clip(p.transform, pelk_ui::Rect{});

    // The window background, under everything.
    views::fill_rect(p.scene, p.transform, app_rect, theme.window_background);

    // The header and the conversation, whose settled scroll is kept at once: the painters after
    // it read it in this frame, as before.
    views::ConversationTools conversation_tools{conversation_cache, edit_input};
    if (auto found = views::draw_header_and_conversation(model, conversation_tools, canvas)) {
        apply_conversation_scroll(*found);
    }
    views::draw_composer(model, composer, canvas);

    // The right pane, then the sidebar, each over a scrim when it slides over a narrow window.
    // A thread in a window too narrow for it beside the conversation fills the window: it comes
    // last, so nothing (the sidebar included) is painted over its title and Back, and nothing
    // under it takes the pointer.
    bool right_pane_shown =
        details_toggle.target(narrow_details) || views::pane_visible(details_toggle.value);
    bool thread_fills_window = narrow_details && right_pane_shown && views::thread_root(model);
    if (!thread_fills_window) {
        if (narrow_details) views::draw_backdrop(model, canvas, details_toggle);
        if (right_pane_shown) views::draw_right_pane(model, thread_composer, canvas);
        if (narrow_navigation) views::draw_backdrop(model, canvas, navigation_toggle);
        if (navigation_toggle.target(narrow_navigation) ||
            views::pane_visible(navigation_toggle.value)) {
            views::draw_sidebar(model, rename_input, canvas, sidebar_left());
        }
    } else {
        regions.clear();
        views::draw_right_pane(model, thread_composer, canvas);
    }

    views::draw_navigation_button(model, canvas);
    if (chat_hidden) p.scene.pop_clip();

    // The call: the expanded stage over its backdrop, or the floating overlay unless the
    // desktop holds it. Above 1.25 the overlay would crowd the window: it is not drawn there.
    if (call_expanded) {
        if (chat_hidden) {
            views::fill_rect(p.scene, p.transform, app_rect, expanded_call_backdrop(theme));
        } else {
            views::fill_rect(p.scene, p.transform, app_rect, theme.window_background);
            views::fill_rect(p.scene, p.transform, app_rect, theme.scrim);
        }
        // The call's labels are measured with the fonts the frame has used so far.
        if (refresh_call_metrics(call_metrics, context.text, theme)) state_changed = true;
        draw_expanded_call(model, video_player, canvas);
    } else if (call_state.in_call && theme.scale <= kFloatingMaxScale &&
               !call_state.placement.is_detached()) {
        draw_floating_call(model, video_player, canvas, context.now);
    }

    // Overlays: the context menu, then the emoji picker, edit history and attachment panel.
    views::draw_context_menu(model, canvas);
    views::draw_overlays(model, canvas);

    // The focus ring over everything, then the tooltip. Without a focus there is no ring to
    // place: describing every region is skipped.
    bool focus_found = true;
    if (keyboard_focus) {
        std::optional<pelk_ui::Rect> focused = focused_rect(*this, regions);
        if (focused) views::draw_focus_ring(p, *focused);
        focus_found = focused.has_value();
    }
    views::draw_tooltip(model, p);

    // What the frame found, kept for the events and the frame after it.
    if (!focus_found) keyboard_focus.reset();
    hit_regions = std::move(regions);
    surface_regions_start = hit_regions.size();
}

}  // namespace app
