// The header over the conversation (channel title, subtitle, call and people chips), and the
// painter that draws it with the conversation column under it.

#include <algorithm>

#include "app/state/app_view.hpp"
#include "pelk_ui/surface_paint.hpp"
#include "views/colors.hpp"
#include "views/conversation.hpp"
#include "views/draw.hpp"
#include "views/ellipsize.hpp"
#include "views/painters.hpp"
#include "views/pane_geometry.hpp"

namespace views {
namespace {

using pelk_ui::Color;
using pelk_ui::Rect;
using pelk_ui::Size;

// The text is measured at the same size it is drawn at, so half the measured width and height put
// it in the middle. The chips below take their widths from the same measurement, which leaves
// equal padding on both sides of their labels.
void centred_label(const Paint& paint, std::string_view text, const Color& colour, double size,
                   const Rect& rect) {
    Size measured = paint.text.measure(text, size);
    draw_text(paint.scene, paint.text, paint.transform, text, colour, size,
              rect.center().x - measured.width / 2, rect.center().y - measured.height / 2);
}

// Works from right to left: the chips go first and each lowers right_limit, then the title and
// subtitle share what is left of it. Drawing the text first would leave it with no limit to be cut
// against.
void draw_header(const app::AppView& app, Canvas& canvas) {
    const Paint& paint = canvas.paint;
    const auto& theme = paint.theme;
    Rect header = views::header_rect(app);
    double cy = header.center().y;
    fill_rect(paint.scene, paint.transform, header, theme.window_background);
    stroke_line(paint.scene, paint.transform, pelk_ui::surface::edge_on(theme.window_background),
                header.x0, header.x1, header.y1 - 0.5);

    // The 54 leaves room for the navigation button, which draw_navigation_button places from 12 to
    // 44 past the header's left edge. The condition for 18 is the one under which that painter
    // leaves the button out in a wide window, so the two must change together.
    double inset = !app.frame.narrow_navigation &&
                           app.view.navigation_toggle.target(app.frame.narrow_navigation)
                       ? 18
                       : 54;

    // The x where text has to stop. Each chip drawn moves it to 12 left of its own edge.
    double right_limit = header.x1 - 12;
    double size = theme.control_font_size;
    double h = theme.control_height;
    // Alone in a call the chip is still the way back to the collapsed call.
    if (app.has_other_people() || app.call_state.in_call) {
        // The label is chosen before it is measured because the chip's width follows from it.
        std::string call = app.call_state.in_call ? "● In call" : "📹 Call";
        double call_width = 2 * theme.step(3) + paint.text.measure(call, size).width;
        Rect call_chip{header.x1 - theme.step(4) - call_width, cy - h / 2,
                       header.x1 - theme.step(4), cy + h / 2};
        // Being in a call is tested before the right to write, so a reader who is already in a
        // call gets the accent chip and not the disabled one.
        if (app.call_state.in_call) {
            fill_rounded_rect(paint.scene, paint.transform, call_chip, theme.accent, 8);
            centred_label(paint, call, theme.on_surface(theme.accent), size, call_chip);
        } else if (app.can_write()) {
            pelk_ui::surface::card(paint.scene, paint.transform, call_chip, 8,
                                   theme.colors.lift(0.72));
            centred_label(paint, call, theme.text, size, call_chip);
        } else {
            // Starting a call writes: a reader sees it disabled, and its tooltip says why.
            pelk_ui::surface::card(paint.scene, paint.transform, call_chip, 8,
                                   disabled_fill(theme.colors.lift(0.72)));
            centred_label(paint, call, disabled_text(theme), size, call_chip);
        }
        // Pushed for all three looks, the disabled one included.
        push_hit_region(canvas.regions, call_chip, app::target::StartCall{});
        right_limit = call_chip.x0 - 12;

        // Nested here because the people chip is placed from the call chip's left edge. Someone
        // alone in a call gets the call chip without this one.
        if (app.has_other_people()) {
            std::string people = "👥 " + std::to_string(app.lists.people.size());
            double people_width = 2 * theme.step(2) + paint.text.measure(people, size).width;
            Rect people_chip{call_chip.x0 - theme.step(2) - people_width, cy - h / 2,
                             call_chip.x0 - theme.step(2), cy + h / 2};
            // The lit look follows the toggle's target for the current width, not the value that
            // draw_backdrop reads for its fade.
            if (app.view.details_toggle.target(app.frame.narrow_details)) {
                fill_rounded_rect(paint.scene, paint.transform, people_chip,
                                  faded(theme.accent, 0.22f), 8);
                centred_label(paint, people, theme.on_accent, size, people_chip);
            } else {
                pelk_ui::surface::card(paint.scene, paint.transform, people_chip, 8,
                                       theme.colors.lift(0.35));
                centred_label(paint, people, theme.muted_text, size, people_chip);
            }
            push_hit_region(canvas.regions, people_chip, app::target::ToggleRightFlap{});
            right_limit = people_chip.x0 - 12;
        }
    }

    auto channel = app.find_channel(app.selection.current_channel);
    double prefix_x = header.x0 + inset;
    std::string_view prefix = channel && channel->kind == model::ChannelKind::Voice ? "🔊" : "#";
    draw_text(paint.scene, paint.text, paint.transform, prefix, theme.muted_text, 18, prefix_x,
              cy - 11);
    // Without a channel the header keeps its background, its chips and a bare "#". Everything
    // below dereferences channel and depends on this return.
    if (!channel) return;

    double name_x = prefix_x + 22;
    // The size 17 and the 3 match the drawing call below, so the name is cut for the same
    // lettering it is drawn in.
    std::string name = ellipsize(paint.text, channel->name, 17, right_limit - name_x, 3);
    Size name_size = draw_text_weighted_at(paint.scene, paint.text, paint.transform, name,
                                           theme.text, 3, 0, 17, name_x, cy - 12);

    std::string subtitle;
    // The inbox names the workspace beside the topic: topic "Plans" in workspace "Garden" reads
    // "Garden · Plans", and without a topic "From Garden". Outside the inbox the topic stands
    // alone.
    if (app.view.inbox_mode) {
        const doc::Workspace* found = app.workspace_with_id(channel->workspace);
        std::string workspace = found ? found->name : "Pelk workspace";
        subtitle =
            channel->topic.empty() ? "From " + workspace : workspace + " · " + channel->topic;
    } else {
        subtitle = channel->topic;
    }
    // Starts from the width of the name as drawn, after any shortening.
    double subtitle_x = name_x + name_size.width + 18;
    double room = right_limit - subtitle_x;
    // Less than 48 of room, or a negative amount, drops the subtitle instead of showing a stub.
    // With right_limit 600, name_x 100 and a name 440 wide, subtitle_x is 558 and the room of 42
    // is too little.
    if (!subtitle.empty() && room >= 48) {
        draw_text(paint.scene, paint.text, paint.transform,
                  ellipsize(paint.text, subtitle, 13, room), theme.muted_text, 13, subtitle_x,
                  cy - 7);
    }
}

}  // namespace

// The header's pixels and hit regions go in before the conversation's. The scroll result is the
// conversation's own, passed on unchanged.
std::optional<ConversationScroll> draw_header_and_conversation(const app::AppView& app,
                                                               ConversationTools tools,
                                                               Canvas& canvas) {
    draw_header(app, canvas);
    return draw_conversation(app, tools, canvas);
}

}  // namespace views
