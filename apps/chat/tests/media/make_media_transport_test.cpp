/*
 * Checks which transport make_media_transport hands out and what it reports beside it. The session
 * is faked through an injected getenv, and the endpoint is kept on 127.0.0.1. With a session the
 * transport is networked; without one, or when binding fails or takes too long, the caller still
 * gets a usable loopback transport. A time-out sets a status, while a bind error only fills in the
 * error text.
 */
#include "media/make_media_transport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

using namespace std::chrono_literals;

namespace {

media::MakeTransportOptions with_env(std::map<std::string, std::string> env) {
    media::MakeTransportOptions o;
    // The function owns its copy of the map, so the pointers it returns live as long as it does.
    // An unset name gives nullptr and an empty value gives "", a difference the bus address row
    // depends on.
    o.getenv = [env](const char* name) -> const char* {
        auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
    };
    o.endpoint.bind_address = "127.0.0.1";
    o.endpoint.advertise_loopback_only = true;
    return o;
}

}  // namespace

TEST(media_MakeTransport, PicksTheTransportFromTheSession) {
    struct Row {
        const char* name;
        std::map<std::string, std::string> env;
        bool networked;
    };
    const std::vector<Row> rows = {
        {"no session", {}, false},
        {"a bus address, even empty", {{"DBUS_SESSION_BUS_ADDRESS", ""}}, true},
        {"a Wayland display", {{"WAYLAND_DISPLAY", "wayland-0"}}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto made = media::make_media_transport(with_env(row.env));
        ASSERT_TRUE(made.transport);
        EXPECT_EQ(made.transport->is_networked(), row.networked) << made.error;
        EXPECT_FALSE(made.status);
        if (row.networked) {
            auto ticket = made.transport->local_ticket();
            ASSERT_TRUE(ticket);
            EXPECT_EQ(ticket->rfind(R"({"id":")", 0), 0u) << *ticket;
        }
    }
}

TEST(media_MakeTransport, ASlowBindFallsBackToTheLoopbackWithAStatus) {
    auto o = with_env({{"WAYLAND_DISPLAY", "wayland-0"}});
    // The binder sleeps for 300 ms, six times this limit, so the time-out comes first.
    o.bind_timeout = 50ms;
    // Shared, because the binder goes on running after make_media_transport has returned.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    o.binder = [finished](std::shared_ptr<media::IncomingQueue>,
                          const p2p::EndpointOptions&) -> base::Result<media::BoundMediaEndpoint> {
        std::this_thread::sleep_for(300ms);
        *finished = true;
        return base::error("too late");
    };
    auto made = media::make_media_transport(o);
    EXPECT_FALSE(made.transport->is_networked());
    EXPECT_EQ(made.status, media::BIND_TIMEOUT_STATUS);
    // Let the abandoned bind finish before the test ends.
    for (int i = 0; i < 200 && !*finished; ++i) std::this_thread::sleep_for(10ms);
    // The flag is set before the binder returns, so a little more time is left for its thread to
    // finish.
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(*finished);
}

TEST(media_MakeTransport, ABindErrorFallsBackSilently) {
    auto o = with_env({{"WAYLAND_DISPLAY", "wayland-0"}});
    o.endpoint.bind_address = "not-an-address";
    auto made = media::make_media_transport(o);
    EXPECT_FALSE(made.transport->is_networked());
    EXPECT_FALSE(made.status);
    EXPECT_FALSE(made.error.empty());
}
