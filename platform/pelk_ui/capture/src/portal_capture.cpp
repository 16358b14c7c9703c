// The ScreenCast portal's conversation, on a thread of the request's own with its own GLib
// main context: CreateSession, SelectSources, Start (each answered later by a Response signal
// on a request object) and OpenPipeWireRemote. GDBus directly rather than libportal: the
// chat needs four calls and full control over cancellation and the portal vanishing, and GIO
// is already on every machine that has GStreamer.

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "pelk_ui/capture.hpp"
#include "pelk_ui/wake.hpp"

namespace pelk_ui::capture {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kScreenCast = "org.freedesktop.portal.ScreenCast";
// Ten seconds for each single reply. The person's choice in the picker is not bound by it: the
// portal replies with a request object at once, and the choice comes later as a signal.
constexpr int kCallTimeoutMs = 10'000;

// Frees the error, so the caller must not use it afterwards. A null error is allowed and gives
// "unknown error", for example when a reply carried no descriptor list.
std::string take_error(GError* error, const char* what) {
    std::string text = std::string(what) + ": " + (error ? error->message : "unknown error");
    if (error) g_error_free(error);
    return text;
}

// Unique bus names become part of request paths: ":1.42" -> "1_42".
std::string sender_path_part(const char* unique_name) {
    // Dots and colons are not allowed in an object path element. The result has to match the path
    // the portal builds for this sender, or the Response would be signalled on a path nobody
    // listens to.
    std::string part = unique_name[0] == ':' ? unique_name + 1 : unique_name;
    for (char& c : part)
        if (c == '.') c = '_';
    return part;
}

}  // namespace

// Keeps one portal session open and closes it when its last holder goes. converse holds it first,
// so a failure in a later step closes the session too; on success the grant takes it over.
class PortalSession {
  public:
    // Takes over one reference to the connection, which the destructor releases, so the caller
    // passes a reference of its own.
    PortalSession(GDBusConnection* connection, std::string handle)
        : connection_(connection), handle_(std::move(handle)) {}
    ~PortalSession() {
        // Closing without waiting for a reply: the UI thread may be the one dropping the grant.
        g_dbus_connection_call(connection_, kPortalName, handle_.c_str(),
                               "org.freedesktop.portal.Session", "Close", nullptr, nullptr,
                               G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
        // Close is only queued by the call above. Flushing writes it out before the reference
        // goes, which may be the last one on this connection.
        g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }
    PortalSession(const PortalSession&) = delete;
    PortalSession& operator=(const PortalSession&) = delete;

  private:
    GDBusConnection* connection_;
    std::string handle_;
};

// Takes ownership of pipewire_fd; the caller must not close it.
CaptureGrant::CaptureGrant(std::uint32_t node, int pipewire_fd,
                           std::shared_ptr<PortalSession> session)
    : node_(node), fd_(pipewire_fd), session_(std::move(session)) {}

// The descriptor is closed here, before the members are destroyed, so the stream's remote goes
// first and the portal session after it.
CaptureGrant::~CaptureGrant() {
    if (fd_ >= 0) ::close(fd_);
}

// Leaves -1 behind, so the moved-from grant closes nothing. Closing the same number twice could
// hit a descriptor that has been reused since.
CaptureGrant::CaptureGrant(CaptureGrant&& other) noexcept
    : node_(other.node_), fd_(std::exchange(other.fd_, -1)), session_(std::move(other.session_)) {}

CaptureGrant& CaptureGrant::operator=(CaptureGrant&& other) noexcept {
    // Without this check, assigning a grant to itself would close the descriptor it is meant to
    // keep.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        node_ = other.node_;
        fd_ = std::exchange(other.fd_, -1);
        // Releases the session held so far, which closes it on the portal if this was its last
        // holder.
        session_ = std::move(other.session_);
    }
    return *this;
}

namespace {

// Runs one request on a worker thread: converse talks to the portal, answer stores the outcome,
// and try_take hands it to the UI thread. The threads meet only at cancelled_, the cancellable,
// the context's wakeup and answer_ under mutex_. The connection and the token counter belong to
// the worker, so they need no lock.
class PortalRequest final : public CaptureRequest {
  public:
    explicit PortalRequest(CaptureOptions options) : options_(options) {
        context_ = g_main_context_new();
        cancellable_ = g_cancellable_new();
        // Started last, because run uses the context and the cancellable straight away.
        worker_ = std::thread([this] { run(); });
    }

    ~PortalRequest() override {
        // The flag comes first so that the worker sees it however it is stopped: the cancellable
        // ends a blocking D-Bus call, and the wakeup ends the wait for a Response. A wakeup that
        // comes just before the worker blocks still counts for its next iteration. The join must
        // precede the unrefs, since the worker uses both objects until it returns.
        cancelled_.store(true);
        g_cancellable_cancel(cancellable_);
        g_main_context_wakeup(context_);
        worker_.join();
        g_object_unref(cancellable_);
        g_main_context_unref(context_);
    }

    std::optional<base::Result<CaptureGrant>> try_take() override {
        std::lock_guard lock(mutex_);
        if (!answer_) return std::nullopt;
        auto taken = std::move(answer_);
        // A moved-from optional still counts as holding a value, so without the reset the next
        // call would hand out an emptied answer.
        answer_.reset();
        return taken;
    }

  private:
    // Filled by the signal callback on the worker thread. results is a reference that has to be
    // released, or passed on to the caller.
    struct Response {
        bool arrived = false;
        std::uint32_t code = 2;
        GVariant* results = nullptr;
    };

    void answer(base::Result<CaptureGrant> result) {
        {
            // Held only for the store, so that a UI thread woken below does not find the mutex
            // still taken.
            std::lock_guard lock(mutex_);
            answer_.emplace(std::move(result));
        }
        pelk_ui::wake::request_wake();
    }

    void run() {
        // GDBus delivers signals to the context that is the thread's default at the time of
        // subscribing. Without this push they would go to the global default context, and the loop
        // in call_with_response would never see them.
        g_main_context_push_thread_default(context_);
        auto outcome = converse();
        // After a cancellation nobody will take the outcome. It is dropped at the end of run,
        // which closes the descriptor and session of a grant that came through at the last moment.
        if (!cancelled_.load()) answer(std::move(outcome));
        if (connection_) g_object_unref(connection_);
        g_main_context_pop_thread_default(context_);
    }

    // Walks through the steps in order and returns at the first failure, so error is still null
    // whenever it is passed to the next call, as GLib requires. connection_ is left for run to
    // release.
    base::Result<CaptureGrant> converse() {
        GError* error = nullptr;
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, cancellable_, &error);
        if (!address) return base::error(take_error(error, "no session bus"));
        // A private connection rather than the process's shared one, so its unique name and its
        // signals belong to this request alone.
        connection_ = g_dbus_connection_new_for_address_sync(
            address,
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, cancellable_, &error);
        g_free(address);
        if (!connection_)
            return base::error(take_error(error, "cannot connect to the session bus"));

        if (!portal_present()) return base::error("no desktop portal on the session bus");

        std::string session_token = token("session");
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        // The same builder serves each step: g_variant_new consumes its contents, so it is
        // initialised anew before every use. handle_token must be the one passed in, because
        // call_with_response has already subscribed to the path made from it.
        auto created = call_with_response("CreateSession", [&](const std::string& handle_token) {
            g_variant_builder_add(&options, "{sv}", "handle_token",
                                  g_variant_new_string(handle_token.c_str()));
            g_variant_builder_add(&options, "{sv}", "session_handle_token",
                                  g_variant_new_string(session_token.c_str()));
            return g_variant_new("(a{sv})", &options);
        });
        if (!created.ok()) return created.error();
        const gchar* session_handle = nullptr;
        bool have_session =
            g_variant_lookup(created.value(), "session_handle", "&s", &session_handle);
        // The "&s" lookup only borrows the string from the results, so it is copied before they
        // are released.
        std::string session_path = have_session ? session_handle : "";
        g_variant_unref(created.value());
        // A missing handle ends up here as an empty string. The path is checked because building
        // the later "(oa{sv})" arguments requires a valid object path.
        if (session_path.empty() || !g_variant_is_object_path(session_path.c_str()))
            return base::error("the desktop portal answered no capture session");
        auto session = std::make_shared<PortalSession>(G_DBUS_CONNECTION(g_object_ref(connection_)),
                                                       session_path);

        // One bit per kind of source: screens and windows together give 1 | 2 = 3. With neither
        // chosen, screens are offered, so the portal is never asked for nothing.
        std::uint32_t types = (options_.monitors ? 1u : 0u) | (options_.windows ? 2u : 0u);
        if (types == 0) types = 1;
        std::uint32_t cursor_modes = available_cursor_modes();
        auto selected = call_with_response("SelectSources", [&](const std::string& handle_token) {
            g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
            g_variant_builder_add(&options, "{sv}", "handle_token",
                                  g_variant_new_string(handle_token.c_str()));
            g_variant_builder_add(&options, "{sv}", "types", g_variant_new_uint32(types));
            g_variant_builder_add(&options, "{sv}", "multiple", g_variant_new_boolean(false));
            // Embedded pointer when asked and offered; otherwise the portal's default.
            if (options_.cursor && (cursor_modes & 2u))
                g_variant_builder_add(&options, "{sv}", "cursor_mode", g_variant_new_uint32(2));
            return g_variant_new("(oa{sv})", session_path.c_str(), &options);
        });
        if (!selected.ok()) return selected.error();
        g_variant_unref(selected.value());

        auto started = call_with_response("Start", [&](const std::string& handle_token) {
            g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
            g_variant_builder_add(&options, "{sv}", "handle_token",
                                  g_variant_new_string(handle_token.c_str()));
            return g_variant_new("(osa{sv})", session_path.c_str(), "", &options);
        });
        if (!started.ok()) return started.error();
        std::optional<std::uint32_t> node;
        // Null if the entry is missing or has another type; together with an empty list this
        // leaves node unset and ends in the "granted no stream" error.
        GVariant* streams =
            g_variant_lookup_value(started.value(), "streams", G_VARIANT_TYPE("a(ua{sv})"));
        if (streams) {
            if (g_variant_n_children(streams) > 0) {
                std::uint32_t id = 0;
                GVariant* props = nullptr;
                // The first stream is enough, since SelectSources asked for a single one. The
                // properties come with a reference that has to be released although they are not
                // used.
                g_variant_get_child(streams, 0, "(u@a{sv})", &id, &props);
                if (props) g_variant_unref(props);
                node = id;
            }
            g_variant_unref(streams);
        }
        g_variant_unref(started.value());
        if (!node) return base::error("the desktop portal granted no stream");

        // This call returns its result directly, with no Response signal, so it does not go
        // through call_with_response.
        GUnixFDList* fds = nullptr;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
            connection_, kPortalName, kPortalPath, kScreenCast, "OpenPipeWireRemote",
            g_variant_new("(oa{sv})", session_path.c_str(), &options), G_VARIANT_TYPE("(h)"),
            G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &fds, cancellable_, &error);
        if (!reply)
            return base::error(take_error(error, "the desktop portal opened no PipeWire remote"));
        // The reply holds no descriptor itself, only an index into the list that came along with
        // the message.
        gint32 index = -1;
        g_variant_get(reply, "(h)", &index);
        g_variant_unref(reply);
        // g_unix_fd_list_get returns a duplicate, so the descriptor stays valid after the list is
        // released and becomes the grant's to close.
        int fd = fds ? g_unix_fd_list_get(fds, index, &error) : -1;
        if (fds) g_object_unref(fds);
        if (fd < 0)
            return base::error(
                take_error(error, "the desktop portal handed over no PipeWire remote"));
        return CaptureGrant(*node, fd, std::move(session));
    }

    // True if the portal is running or the bus could start it. A failed query counts as no portal,
    // so the request ends with a plain message instead of a call to an unknown name.
    bool portal_present() {
        GError* error = nullptr;
        GVariant* owned = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "NameHasOwner", g_variant_new("(s)", kPortalName), G_VARIANT_TYPE("(b)"),
            G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, cancellable_, &error);
        if (!owned) {
            if (error) g_error_free(error);
            return false;
        }
        gboolean has_owner = false;
        g_variant_get(owned, "(b)", &has_owner);
        g_variant_unref(owned);
        if (has_owner) return true;
        // A desktop may start its portal on the first call.
        GVariant* activatable = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE,
            kCallTimeoutMs, cancellable_, &error);
        if (!activatable) {
            if (error) g_error_free(error);
            return false;
        }
        bool found = false;
        GVariantIter* names = nullptr;
        const gchar* name = nullptr;
        g_variant_get(activatable, "(as)", &names);
        while (g_variant_iter_loop(names, "&s", &name))
            if (std::string_view(name) == kPortalName) found = true;
        g_variant_iter_free(names);
        g_variant_unref(activatable);
        return found;
    }

    // A bit set, or 0 if the property cannot be read or has another type. With 0 the cursor option
    // is left out of SelectSources, and the capture goes on.
    std::uint32_t available_cursor_modes() {
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, kPortalName, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", kScreenCast, "AvailableCursorModes"), G_VARIANT_TYPE("(v)"),
            G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, cancellable_, nullptr);
        if (!reply) return 0;
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        std::uint32_t modes = value && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)
                                  ? g_variant_get_uint32(value)
                                  : 0;
        if (value) g_variant_unref(value);
        g_variant_unref(reply);
        return modes;
    }

    std::string token(const char* what) {
        // One counter for both kinds, so no token repeats within a request: the session takes
        // "pelk_session1" and CreateSession then gets "pelk_request2".
        return std::string("pelk_") + what + std::to_string(++tokens_);
    }

    // Calls a portal method that answers through a Response signal on a request object whose
    // path follows from our unique name and the handle token; subscribes before calling so the
    // answer cannot be missed.
    template <typename MakeArgs>
    base::Result<GVariant*> call_with_response(const char* method, MakeArgs make_args) {
        std::string handle_token = token("request");
        std::string request_path =
            std::string(kPortalPath) + "/request/" +
            sender_path_part(g_dbus_connection_get_unique_name(connection_)) + "/" + handle_token;
        // The callbacks below write to these locals through pointers. They run on this thread, and
        // only while it iterates context_, so no lock is needed.
        Response response;
        bool vanished = false;
        guint subscription = g_dbus_connection_signal_subscribe(
            connection_, kPortalName, "org.freedesktop.portal.Request", "Response",
            request_path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
               GVariant* parameters, gpointer data) {
                auto* r = static_cast<Response*>(data);
                // Only the first well-formed Response counts. A later one would overwrite results
                // and leak the reference already held.
                if (r->arrived || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})")))
                    return;
                r->arrived = true;
                g_variant_get(parameters, "(u@a{sv})", &r->code, &r->results);
            },
            &response, nullptr);
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, kPortalName, kPortalPath, kScreenCast, method, make_args(handle_token),
            G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, cancellable_, &error);
        std::optional<std::string> failed;
        // Stays 0 when the call was refused, and then there is no watch to remove. GIO also
        // reports the name as vanished if it has no owner when the watch begins, so a portal that
        // left just before is noticed too.
        guint watch = 0;
        if (!reply) {
            failed =
                take_error(error, (std::string("the desktop portal refused ") + method).c_str());
        } else {
            g_variant_unref(reply);
            // Watched only once the call was answered: a portal started by that call owns its
            // name from then on, and its leaving means no Response will come.
            watch = g_bus_watch_name_on_connection(
                connection_, kPortalName, G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
                [](GDBusConnection*, const gchar*, gpointer data) {
                    *static_cast<bool*>(data) = true;
                },
                &vanished, nullptr);
            // The picker waits for the person as long as it takes; only cancellation, an answer
            // or the portal leaving the bus ends the wait.
            while (!response.arrived && !vanished && !cancelled_.load())
                g_main_context_iteration(context_, TRUE);
        }
        if (watch) g_bus_unwatch_name(watch);
        g_dbus_connection_signal_unsubscribe(connection_, subscription);
        // Runs what is already queued on the context while response and vanished still exist, so
        // nothing queued for this call is left over for the next one.
        while (g_main_context_iteration(context_, FALSE)) {
        }
        // A Response that arrived counts even if the portal left the bus right after it.
        if (!failed && !response.arrived) {
            if (!cancelled_.load()) {
                // Tell the portal this request is over, as a person closing the picker would.
                g_dbus_connection_call(connection_, kPortalName, request_path.c_str(),
                                       "org.freedesktop.portal.Request", "Close", nullptr, nullptr,
                                       G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
            }
            failed = kAbandonedText;
        }
        if (failed) {
            if (response.results) g_variant_unref(response.results);
            return base::error(*failed);
        }
        // Code 0 is success and 1 means the person dismissed the picker, which callers can
        // recognise by kCancelledText. Other codes share one text. The results are released here,
        // since only success passes them on.
        if (response.code != 0) {
            if (response.results) g_variant_unref(response.results);
            return base::error(response.code == 1 ? kCancelledText
                                                  : "the desktop refused the screen capture");
        }
        if (!response.results) return base::error("the desktop portal answered without results");
        // The caller now owns this reference and must release it, as converse does after each
        // step.
        return response.results;
    }

    CaptureOptions options_;
    GMainContext* context_ = nullptr;
    GCancellable* cancellable_ = nullptr;
    GDBusConnection* connection_ = nullptr;
    // Set by the UI thread and read by the worker, hence atomic.
    std::atomic<bool> cancelled_{false};
    int tokens_ = 0;
    std::mutex mutex_;
    // Guarded by mutex_; empty until the worker has finished, and again once try_take has handed
    // the answer out.
    std::optional<base::Result<CaptureGrant>> answer_;
    std::thread worker_;
};

}  // namespace

// Only starts the thread. Even a missing session bus is found out there and reported through
// try_take.
std::unique_ptr<CaptureRequest> request_screen_capture(CaptureOptions options) {
    return std::make_unique<PortalRequest>(options);
}

}  // namespace pelk_ui::capture
