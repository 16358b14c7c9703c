// The right pane while no thread is open: the people of the workspace with presence and calls.

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "app/state/app_view.hpp"
#include "doc/orders.hpp"
#include "pelk_ui/surface_paint.hpp"
#include "pelk_ui/widget/button.hpp"
#include "views/ellipsize.hpp"
#include "views/painters.hpp"

namespace views {
namespace {

// The call each user is in, found in one pass over the channels rather than one per person:
// the first voice channel in list order that lists them, so the answer does not depend on the
// order of the members map; a call in a channel missing from the list is named by its id (the
// smallest, when there are several).
std::unordered_map<std::string_view, std::string_view> calls_by_user(const app::AppView& app) {
    // Keys and values are views into the app's channel and member records, so the map must not
    // outlive them or a change to those lists.
    std::unordered_map<std::string_view, std::string_view> calls;
    if (app.lists.voice_members.empty()) return calls;
    std::unordered_set<std::string_view> listed;
    for (const auto& channel : app.lists.channels) {
        // Recorded before the lookup, so that the second pass can tell channels that are in the
        // list from those that are not.
        listed.insert(channel.id);
        auto found = app.lists.voice_members.find(channel.id);
        if (found == app.lists.voice_members.end()) continue;
        // try_emplace keeps the first entry: a user in two listed calls stays with the channel
        // that comes earlier in the list.
        for (const auto& member : found->second) calls.try_emplace(member.user, channel.name);
    }
    std::unordered_map<std::string_view, std::string_view> unlisted;
    for (const auto& [channel_id, members] : app.lists.voice_members) {
        if (listed.count(channel_id)) continue;
        for (const auto& member : members) {
            auto [at, fresh] = unlisted.try_emplace(member.user, channel_id);
            // The smaller id replaces the stored one, so "c7" followed by "c3" ends as "c3", and
            // so does the reverse order.
            if (!fresh && channel_id < at->second) at->second = channel_id;
        }
    }
    // Merged last, so an id is used only for users whom no listed channel claimed.
    for (const auto& [user, channel_id] : unlisted) calls.try_emplace(user, channel_id);
    return calls;
}

// Joins each person with their call and then sorts. The rows are rebuilt on every draw, which is
// why the calls come from one prepared map and not from a search for each person.
std::vector<doc::PeoplePaneRow> people_rows(const app::AppView& app) {
    auto calls = calls_by_user(app);
    std::vector<doc::PeoplePaneRow> rows;
    rows.reserve(app.lists.people.size());
    for (const auto& person : app.lists.people) {
        doc::PeoplePaneRow row{person, std::nullopt};
        if (auto call = calls.find(person.id); call != calls.end())
            row.call = std::string(call->second);
        rows.push_back(std::move(row));
    }
    // The stable sort keeps people whom the order treats as equal in their list order, so they do
    // not swap places between frames.
    std::stable_sort(rows.begin(), rows.end(), doc::people_pane_before);
    return rows;
}

std::string_view status_text(doc::PresenceStatus status) {
    switch (status.value) {
        case doc::PresenceStatus::Online:
            return "Online";
        case doc::PresenceStatus::Idle:
            return "Idle";
        case doc::PresenceStatus::Dnd:
            return "Do not disturb";
        case doc::PresenceStatus::Offline:
            return "Offline";
    }
    // Reached only by a value outside the four cases above.
    return "Online";
}

}  // namespace

// Paints from top to bottom: title, count line, close button, then the rows under a clip. The
// close button is the only target pushed here; the rows take no presses.
void draw_people_pane(const app::AppView& app, Canvas& canvas, const pelk_ui::Rect& pane) {
    const Paint& paint = canvas.paint;
    const auto& theme = paint.theme;
    fill_rect(paint.scene, paint.transform, pane, theme.pane_background);
    // The half-unit offset centres the stroke so that it fills exactly the pane's first unit, from
    // x0 to x0 + 1.
    paint.scene.stroke_line(paint.transform, {pane.x0 + 0.5, pane.y0}, {pane.x0 + 0.5, pane.y1}, 1,
                            pelk_ui::surface::edge_on(theme.pane_background));

    // A single agent among the people is enough to change both the title and the noun of the count
    // line.
    bool agents = std::any_of(app.lists.people.begin(), app.lists.people.end(),
                              [](const doc::Person& p) { return p.agent; });
    draw_text(paint.scene, paint.text, paint.transform, agents ? "Collaborators" : "People",
              theme.text, 15, pane.x0 + 16, pane.y0 + 12);
    std::size_t count = app.lists.people.size();
    std::string noun = agents ? (count == 1 ? "collaborator" : "collaborators")
                              : (count == 1 ? "person" : "people");
    const doc::Workspace* workspace = app.workspace_with_id(app.selection.current_workspace);
    std::string line =
        std::to_string(count) + " " + noun + " · " + (workspace ? workspace->name : "");
    // The text starts 16 in and may be the pane's width less 70, so it ends at least 54 before the
    // right edge, clear of the close button that starts 40 before it.
    draw_text(paint.scene, paint.text, paint.transform,
              ellipsize(paint.text, line, 11.5, pane.width() - 70), theme.muted_text, 11.5,
              pane.x0 + 16, pane.y0 + 31);

    pelk_ui::Rect close{pane.x1 - 40, pane.y0 + 12, pane.x1 - 12, pane.y0 + 40};
    pelk_ui::widget::button::Button("✕", 14).with_radius(8).draw(paint.scene, paint.text, theme,
                                                                 paint.transform, close);
    push_hit_region(canvas.regions, close, app::target::ToggleRightFlap{});

    pelk_ui::surface::separator(paint.scene, paint.transform, pane.x0, pane.x1, pane.y0 + 52,
                                theme.pane_background);
    push_clip(paint.scene, paint.transform, {pane.x0, pane.y0 + 52, pane.x1, pane.y1});
    double y = pane.y0 + 60;
    for (const auto& row : people_rows(app)) {
        // Only rows that fit whole are drawn, and the list does not scroll. In a pane 200 high the
        // rows start at 60, 106 and 152; a fourth would end at 244, so the loop stops. It leaves
        // by break, not return, because the clip must still be popped.
        if (y + 46 > pane.y1) break;
        const doc::Person& person = row.person;
        if (app.view.focused_person == person.id) {
            fill_rounded_rect(paint.scene, paint.transform, {pane.x0 + 8, y, pane.x1 - 8, y + 46},
                              theme.colors.lift(0.55), 10);
        }
        draw_avatar(paint, person.initials, person.color_idx, person.status, pane.x0 + 32, y + 23,
                    16);
        // A local person already named "You" reads "You", not "You (you)".
        std::string label = app.is_self(person.id)
                                ? (person.name == "You" ? person.name : person.name + " (you)")
                            : person.agent ? person.name + " (agent)"
                                           : person.name;
        draw_text_weighted_at(paint.scene, paint.text, paint.transform,
                              ellipsize(paint.text, label, 14, pane.width() - 74, 2), theme.text, 2,
                              0, 14, pane.x0 + 60, y + 9);
        // The call takes the place of the presence text, so somebody in a call shows no status in
        // words; the avatar is still given it.
        if (row.call) {
            draw_text(paint.scene, paint.text, paint.transform, "🔊 In voice · " + *row.call,
                      theme.colors.base, 11.5, pane.x0 + 60, y + 25);
        } else {
            draw_text(paint.scene, paint.text, paint.transform, status_text(person.status),
                      theme.muted_text, 11.5, pane.x0 + 60, y + 25);
        }
        y += 46;
    }
    paint.scene.pop_clip();
}

}  // namespace views
