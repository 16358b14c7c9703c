// The window frame: ChatApp::draw steps the frame's own state (scale, pane toggles, the draft's
// measure, the call roster and metrics, the tooltip), then calls the painters in order, which
// read the app object as const, and keeps what they answer (the conversation's scroll, a
// keyboard focus that fell off the targets, the hit regions). Later sections paint over
// earlier ones and their regions lie on top.

#include <algorithm>
#include <cstdint>

#include "app/chat_app.hpp"
#include "pelk_ui/text_render.hpp"
#include "pelk_ui/theme.hpp"
#include "pelk_ui/widget/tooltip.hpp"
#include "render_call/call_stage.hpp"
#include "render_call/floating_call.hpp"
#include "render_call/floating_geometry.hpp"
#include "views/draw.hpp"
#include "views/frame_geometry.hpp"
#include "views/painters.hpp"

namespace app {
namespace {

using pelk_ui::Color;
using pelk_ui::Rect;
using pelk_ui::text_render::TextRenderer;
using pelk_ui::theme::Theme;

// A pane closer to shut than this is not drawn.
constexpr double kPaneVisible = 0.001;
constexpr double kScrimShare = 0.55;
constexpr double kFocusRingRadius = 9;
constexpr double kFocusRingWidth = 2;
constexpr float kFloatingMaxScale = 1.25f;

double unit(double v) { return views::clamp_between(v, 0.0, 1.0); }

// The draft's wrapped height, measured again only when the draft, the composer's width or the
// font set changed.
void measure_draft(ChatApp& app, TextRenderer& text) {
    double width = std::max(app.conversation_right() - app.conversation_left() - views::kComposerTextPadding,
                            views::kComposerMinTextWidth);
    DraftMeasure& m = app.frame.draft_measure;
    std::uint64_t generation = text.generation();
    if (m.width == width && m.text_generation == generation &&
        m.text == app.composing.channel_draft)
        return;
    m.text = app.composing.channel_draft;
    m.width = width;
    m.text_generation = generation;
    m.height = m.text.empty() ? 0 : text.measure_wrapped(m.text, views::kComposerTextSize, 0, width).height;
}

// The scrim behind a sliding pane, with the backdrop that closes it.
void draw_backdrop(const ChatApp& app, views::Canvas& canvas, const PaneToggle& toggle) {
    double t = unit(toggle.value);
    if (!(t > kPaneVisible)) return;
    const Color& scrim = canvas.paint.theme.scrim;
    views::fill_rect(canvas.paint.scene, canvas.paint.transform, app.frame.app_rect,
                     scrim.with_alpha(static_cast<float>(scrim.a * kScrimShare * t)));
    views::push_hit_region(canvas.regions, app.frame.app_rect, target::Dismiss{});
}

// The open thread's root among the current channel's messages; none when no thread is open or
// its root is gone.
const doc::Message* thread_root(const ChatApp& app) {
    // Through the message index: a channel may hold 100,000 messages and this runs every frame.
    return app.selection.thread_parent ? app.message_with_id(*app.selection.thread_parent)
                                       : nullptr;
}

void draw_right_pane(const ChatApp& app, TextInput& thread_composer, views::Canvas& canvas) {
    Rect pane = app.details_rect();
    if (!app.selection.thread_parent) {
        views::draw_people_pane(app, canvas, pane);
        return;
    }
    // A parent that is not among the current channel's messages shows nothing.
    if (const doc::Message* root = thread_root(app)) {
        views::draw_thread_pane(app, thread_composer, canvas, pane, *root);
    }
}

void draw_navigation_button(const ChatApp& app, views::Canvas& canvas) {
    // An open thread covers the narrow window; there is nothing to navigate from.
    if (app.frame.narrow_details && app.selection.thread_parent) return;
    if (!app.frame.narrow_navigation &&
        app.view.navigation_toggle.target(app.frame.narrow_navigation))
        return;
    const views::Paint& p = canvas.paint;
    Rect header = app.header_rect();
    double cy = header.center().y;
    // Over a narrow window the button rides on the sidebar's edge, beside its rail rather than
    // over the inbox button.
    double x0 = header.x0;
    if (app.frame.narrow_navigation) x0 = std::max(x0, app.sidebar_left() + views::kSidebarWidth);
    Rect button{x0 + 12, cy - 16, x0 + 44, cy + 16};
    views::fill_rounded_rect(p.scene, p.transform, button, p.theme.colors.lift(0.72), 8);
    constexpr const char* kGlyph = "☰";
    pelk_ui::Size glyph = p.text.measure(kGlyph, p.theme.title_font_size);
    views::draw_text(p.scene, p.text, p.transform, kGlyph, p.theme.text, p.theme.title_font_size,
                     button.center().x - glyph.width / 2, cy - glyph.height / 2);
    views::push_hit_region(canvas.regions, button, target::ToggleLeftFlap{});
}

// Answers false when the keyboard focus points past this frame's targets (they went away):
// there is no ring to draw and the focus is to be dropped.
bool draw_focus_ring(const ChatApp& app, views::Canvas& canvas) {
    // Without a focus there is no ring to place: skip describing every region.
    if (!app.view.keyboard_focus) return true;
    auto targets = dedupe_by_control_id(collect_semantic_targets(app, canvas.regions));
    if (*app.view.keyboard_focus >= targets.size()) return false;
    const views::Paint& p = canvas.paint;
    views::stroke_rounded_rect(p.scene, p.transform, targets[*app.view.keyboard_focus].rect,
                               p.theme.on_accent, kFocusRingRadius, kFocusRingWidth);
    return true;
}

void draw_tooltip(const ChatApp& app, const views::Paint& p) {
    if (!app.overlays.tooltip.is_shown()) return;
    const auto& shown = app.overlays.tooltip.current();
    if (!shown || shown->text.empty()) return;
    pelk_ui::widget::tooltip::draw_hover_tooltip(p.scene, p.text, p.theme, p.transform, shown->text,
                                                 shown->anchor, app.frame.app_rect);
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
        call_state.placement.set_attached_chrome(kFloatingSideMargin, kFloatingTopChrome, kFloatingSideMargin,
                                                 call_roster_height());
    }
    bool call_expanded = call_state.in_call && call_state.expanded;

    // The tooltip's delay and fade advance with the frame clock.
    tooltip.tick(context.now);

    // The painters, in the order their pixels stack. Each reads the app object as const; what
    // it lays out besides the canvas (a text input, the self view) is passed to it.
    std::vector<HitRegion> regions;
    regions.reserve(hit_regions.size());
    views::Canvas canvas{views::Paint{context.scene, context.text, theme, context.transform}, regions};
    const views::Paint& p = canvas.paint;

    // Under an expanded call that covers every pixel the chat's painters still run (their layout
    // and regions), but an empty clip spares rasterising what the backdrop paints over.
    bool chat_hidden = expanded_call_hides_window(*this, context);
    if (chat_hidden) p.scene.push_clip(p.transform, pelk_ui::Rect{});

    // The window background, under everything.
    views::fill_rect(p.scene, p.transform, app_rect, theme.window_background);

    // The header and the conversation, whose settled scroll is kept at once: the painters after
    // it read it in this frame, as before.
    views::ConversationTools conversation_tools{conversation_cache, edit_input};
    if (auto found = views::draw_header_and_conversation(*this, conversation_tools, canvas)) {
        apply_conversation_scroll(*found);
    }
    views::draw_composer(*this, composer, canvas);

    // The right pane, then the sidebar, each over a scrim when it slides over a narrow window.
    // A thread in a window too narrow for it beside the conversation fills the window: it comes
    // last, so nothing (the sidebar included) is painted over its title and Back, and nothing
    // under it takes the pointer.
    bool right_pane_shown = details_toggle.target(narrow_details) || details_toggle.value > kPaneVisible;
    bool thread_fills_window = narrow_details && right_pane_shown && thread_root(*this);
    if (!thread_fills_window) {
        if (narrow_details) draw_backdrop(*this, canvas, details_toggle);
        if (right_pane_shown) draw_right_pane(*this, thread_composer, canvas);
        if (narrow_navigation) draw_backdrop(*this, canvas, navigation_toggle);
        if (navigation_toggle.target(narrow_navigation) || navigation_toggle.value > kPaneVisible) {
            views::draw_sidebar(*this, rename_input, canvas, sidebar_left());
        }
    } else {
        regions.clear();
        draw_right_pane(*this, thread_composer, canvas);
    }

    draw_navigation_button(*this, canvas);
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
        draw_expanded_call(*this, video_player, canvas);
    } else if (call_state.in_call && theme.scale <= kFloatingMaxScale &&
               !call_state.placement.is_detached()) {
        draw_floating_call(*this, video_player, canvas, context.now);
    }

    // Overlays: the context menu, then the emoji picker, edit history and attachment panel.
    views::draw_context_menu(*this, canvas);
    views::draw_overlays(*this, canvas);

    // The focus ring over everything, then the tooltip.
    bool focus_found = draw_focus_ring(*this, canvas);
    draw_tooltip(*this, p);

    // What the frame found, kept for the events and the frame after it.
    if (!focus_found) keyboard_focus.reset();
    hit_regions = std::move(regions);
    surface_regions_start = hit_regions.size();
}

}  // namespace app
