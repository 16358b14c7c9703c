// The app object's lookups under their own names: each answers what the read model answers
// (app/state/app_view.cpp, and the painters' geometry in views/ and render_call/), so the
// commands and the painters never disagree.

#include "app/chat_app.hpp"
#include "render_call/call_layout.hpp"
#include "views/pane_geometry.hpp"

namespace app {

// Every other method in this file builds such a view for one call, asks it or a geometry function,
// and lets it go. Nothing is kept between calls here, so an answer follows the app's fields as
// they stand at that moment. State comes from the app's own fields and from its call_media, links
// and upkeep groups. The image store is lent as a raw pointer and stays owned by upkeep.
AppView ChatApp::read_model() const {
    // Designated initializers have to follow the order in which AppView declares its fields. A
    // field left out here still compiles if it can be default-initialized, and would then reach
    // the lookups and painters without the app's value.
    return AppView{
        .selection = selection,
        .lists = lists,
        .composing = composing,
        .view = view,
        .frame = frame,
        .overlays = overlays,
        .attaching = attaching,
        .local = local,
        .call_state = call_media.call_state,
        .camera_frames = call_media.camera_frames,
        .screen_frames = call_media.screen_frames,
        .call_status = call_media.call_status,
        .video_player = call_media.video_player,
        .surface_anchor = links.surface_anchor,
        .normal_running = upkeep.normal_running,
        .last_reload = upkeep.last_reload,
        .message_changes = upkeep.message_changes,
        .message_cache = upkeep.message_cache,
        .image_store = upkeep.image_store.get(),
    };
}

// The find_ lookups return values of their own, so a caller may keep one while the app's lists
// change; an empty optional has to be handled.
std::optional<doc::Person> ChatApp::find_person(std::string_view id) const {
    return read_model().find_person(id);
}
std::optional<doc::Channel> ChatApp::find_channel(std::string_view id) const {
    return read_model().find_channel(id);
}
std::optional<doc::Message> ChatApp::find_message(std::string_view id) const {
    return read_model().find_message(id);
}
const MessageIndex* ChatApp::current_message_index() const {
    return read_model().current_message_index();
}
// The view is gone once this returns, so the pointer has to refer to storage outside it. Callers
// check for null and should not hold the pointer across a reload.
const doc::Message* ChatApp::message_with_id(std::string_view id) const {
    return read_model().message_with_id(id);
}
std::vector<std::size_t> ChatApp::reply_places(std::string_view id) const {
    return read_model().reply_places(id);
}
std::optional<doc::Category> ChatApp::find_category(std::string_view id) const {
    return read_model().find_category(id);
}
const doc::Workspace* ChatApp::workspace_with_id(std::string_view id) const {
    return read_model().workspace_with_id(id);
}
std::vector<doc::VoiceMember> ChatApp::voice_members_of(std::string_view channel) const {
    return read_model().voice_members_of(channel);
}
bool ChatApp::is_self(std::string_view id) const {
    return read_model().is_self(id);
}
std::string ChatApp::display_name(std::string_view id) const {
    return read_model().display_name(id);
}
std::string ChatApp::author_label(std::string_view id) const {
    return read_model().author_label(id);
}
std::vector<doc::Channel> ChatApp::current_workspace_channels() const {
    return read_model().current_workspace_channels();
}

// apply_agent_request asks this before it dispatches, so agents meet the same read-only answer as
// other callers of this method.
bool ChatApp::can_write() const {
    return read_model().can_write();
}
pelk_ui::presence::Rgb ChatApp::user_color(std::string_view id) const {
    return read_model().user_color(id);
}
bool ChatApp::has_other_people() const {
    return read_model().has_other_people();
}

double ChatApp::sidebar_left() const {
    return views::sidebar_left(read_model());
}
double ChatApp::conversation_left() const {
    return views::conversation_left(read_model());
}
double ChatApp::conversation_right() const {
    return views::conversation_right(read_model());
}
// The accessibility tree uses this rectangle as the bounds of the conversation heading.
pelk_ui::Rect ChatApp::header_rect() const {
    return views::header_rect(read_model());
}
pelk_ui::Rect ChatApp::composer_rect() const {
    return views::composer_rect(read_model());
}
pelk_ui::Rect ChatApp::details_rect() const {
    return views::details_rect(read_model());
}

std::vector<CallTile> ChatApp::call_tiles() const {
    return read_model().call_tiles();
}
std::optional<std::string> ChatApp::featured_participant() const {
    return read_model().featured_participant();
}
// The app:: qualifier on the calls below is needed: inside the class, the bare name finds the
// member function, which takes no argument and hides the free function of the same name.
pelk_ui::Rect ChatApp::call_stage_rect() const {
    return app::call_stage_rect(read_model());
}
// Each call asks for the layout anew, so code that needs several parts of it should keep one
// result.
CallLayout ChatApp::call_layout() const {
    return app::call_layout(read_model());
}
pelk_ui::Rect ChatApp::expanded_call_rect() const {
    return app::expanded_call_rect(read_model());
}
pelk_ui::Rect ChatApp::call_anchor_rect() const {
    return app::call_anchor_rect(read_model());
}
pelk_ui::Rect ChatApp::call_surface_rect() const {
    return app::call_surface_rect(read_model());
}
double ChatApp::call_roster_height() const {
    return app::call_roster_height(read_model());
}
pelk_ui::Rect ChatApp::call_surface_frame() const {
    return app::call_surface_frame(read_model());
}

}  // namespace app
