#pragma once
// A chat app object with lists set by hand, and the paint tools to call one painter with: a
// recording scene, the toolkit's text renderer and the dark theme.

#include <memory>
#include <string>
#include <vector>

#include "app/chat_app.hpp"
#include "pelk_ui/surface.hpp"
#include "pelk_ui/text_render.hpp"
#include "pelk_ui/theme.hpp"
#include "views/painters.hpp"

namespace conversation_test {

inline doc::Person person(std::string id, std::string name, std::uint64_t color = 2) {
    doc::Person p;
    p.id = std::move(id);
    p.name = std::move(name);
    p.initials = p.name.substr(0, 1);
    p.color_idx = color;
    return p;
}

inline doc::Message message(std::string id, std::string author, std::int64_t ts, std::string text) {
    doc::Message m;
    m.id = std::move(id);
    m.channel = "c_main";
    m.author = std::move(author);
    m.ts = ts;
    m.text = std::move(text);
    return m;
}

// The list with one more message at its end.
inline std::vector<doc::Message> with(std::vector<doc::Message> list, doc::Message more) {
    list.push_back(std::move(more));
    return list;
}

inline doc::Message reply(std::string id, std::string author, std::int64_t ts, std::string parent) {
    doc::Message m = message(std::move(id), std::move(author), ts, "re");
    m.parent = std::move(parent);
    return m;
}

struct Frame {
    pelk_ui::surface::RecordingScene scene;
    pelk_ui::text_render::TextRenderer text;
    pelk_ui::theme::Theme theme = pelk_ui::theme::Theme::dark(1.0f);
    std::vector<app::HitRegion> regions;

    views::Canvas canvas() {
        return views::Canvas{views::Paint{scene, text, theme, pelk_ui::Affine{}}, regions};
    }
    void clear() {
        scene.clear();
        regions.clear();
    }
    bool drew(std::string_view text_drawn) const {
        for (const auto& t : scene.texts()) {
            if (t == text_drawn) return true;
        }
        return false;
    }
    template <typename Kind>
    std::vector<app::HitRegion> regions_of() const {
        std::vector<app::HitRegion> out;
        for (const auto& region : regions) {
            if (std::holds_alternative<Kind>(region.target)) out.push_back(region);
        }
        return out;
    }
};

// A wide window with the sidebar open and the right pane closed, one text channel, the local
// user "u_me" and two others.
inline std::unique_ptr<app::ChatApp> make_app() {
    auto app = app::ChatApp::new_default();
    app->app_rect = {0, 0, 1280, 800};
    app->identity.id = "u_me";
    app->identity.name = "Me";
    app->current_workspace = "ws_1";
    app->context_workspace = "ws_1";
    app->current_channel = "c_main";
    app->thread_parent.reset();
    app->workspaces = {doc::Workspace{"ws_1", "Acme", "A", 0, 0}};
    doc::Channel channel;
    channel.id = "c_main";
    channel.workspace = "ws_1";
    channel.name = "general";
    channel.topic = "Everything";
    app->channels = {channel};
    app->people = {person("u_ada", "Ada", 1), person("u_bob", "Bob", 3), person("u_me", "Me", 4)};
    return app;
}

}  // namespace conversation_test
