/*
 * Runs a private GLib main loop on its own thread, which follows the desktop's accessibility
 * status and joins or leaves the accessibility bus to match. Joining is a chain of asynchronous
 * steps: get the address, connect, export the objects, then embed in the registry, and only the
 * last step marks the application as registered. Incoming calls on the tree are not answered here
 * but queued in Shared, and the UI thread is woken to serve them. Withdrawing undoes the chain and
 * clears what Shared published.
 */
#include "atspi_bus.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <string_view>

#include "atspi_introspection.hpp"
#include "atspi_tree.hpp"
#include "pelk_ui/log.hpp"
#include "pelk_ui/wake.hpp"

namespace pelk_ui::atspi {

// Swaps the whole queue out under the lock, so the caller can answer without blocking on_call. The
// caller then owns the invocations and has to answer each one.
std::deque<GDBusMethodInvocation*> Shared::take_calls() {
    std::lock_guard lock(mutex);
    return std::exchange(calls, {});
}

// The caller must unref a non-null result. It is null until the registry has accepted the
// application, and again after withdraw.
GDBusConnection* Shared::ref_bus() {
    std::lock_guard lock(mutex);
    return bus ? G_DBUS_CONNECTION(g_object_ref(bus)) : nullptr;
}

namespace {

constexpr const char* kStatusName = "org.a11y.Bus";
constexpr const char* kStatusPath = "/org/a11y/bus";
constexpr const char* kRegistryName = "org.a11y.atspi.Registry";
constexpr const char* kRegistryRoot = "/org/a11y/atspi/accessible/root";
constexpr const char* kRegistryPath = "/org/a11y/atspi/registry";
constexpr const char* kRegistryInterface = "org.a11y.atspi.Registry";
// Bounds the method calls made below. After 5000 ms the finish function returns null and the
// handler takes its failure path.
constexpr int kCallTimeoutMs = 5000;

// The session bus's address without starting one: GLib would otherwise fall back to
// autolaunching a bus through X11.
std::string session_address() {
    // A variable that is set but empty counts as unset, here and for the runtime directory.
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return address;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        // With a runtime directory of /tmp/r this looks for /tmp/r/bus and returns
        // unix:path=/tmp/r/bus, but only if a socket is there. Otherwise the result is empty and
        // run skips the session altogether.
        std::string path = std::string(runtime) + "/bus";
        struct stat st {};
        if (stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return "unix:path=" + path;
    }
    return {};
}

// Takes ownership of the error and frees it, so callers must not touch it afterwards. A null error
// is logged as "unknown".
void warn(const char* what, GError* error) {
    log::warning(what, {{"error", error ? error->message : "unknown"}});
    if (error) g_error_free(error);
}

}  // namespace

// Belongs to the bus thread once run has started. The other thread touches only the loop and the
// context, to post the quit in ~BusThread, and Shared carries everything else between them.
struct BusThread::State {
    std::shared_ptr<Shared> shared;
    GMainContext* context = g_main_context_new();
    // Built from context, so it has to be declared after it.
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    GDBusConnection* session = nullptr;
    GDBusConnection* bus = nullptr;
    // Zero in one of these ids means nothing is registered, which is how withdraw and leave know
    // what to skip.
    guint status_watch = 0;
    guint status_signal = 0;
    guint registered_signal = 0;
    guint deregistered_signal = 0;
    guint subtree = 0;
    guint cache = 0;
    // True from join until the connection is made or an earlier step gives up. Every way out of
    // the chain has to clear it, or join would return early from then on.
    bool joining = false;
    // The desktop's wish, from the status: assistive technology is on, or a screen reader runs.
    bool is_enabled = false;
    bool screen_reader = false;

    ~State() {
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }

    // Makes the private context the thread's default before any GDBus call, because GDBus delivers
    // callbacks to the context that was the default when the call or subscription was made.
    // Without a session bus the loop never runs and the thread goes straight to leave.
    void run() {
        g_main_context_push_thread_default(context);
        std::string address = session_address();
        if (!address.empty()) {
            GError* error = nullptr;
            session = g_dbus_connection_new_for_address_sync(
                address.c_str(),
                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error);
            if (!session) warn("accessibility: no session bus", error);
        }
        if (session) {
            // With exit-on-close set, GLib would end the whole process when the bus goes away.
            g_dbus_connection_set_exit_on_close(session, FALSE);
            watch_status();
            g_main_loop_run(loop);
        }
        leave();
        g_main_context_pop_thread_default(context);
    }

    // Only a running accessibility bus can say that assistive technology is on; watching its
    // name starts nothing.
    void watch_status() {
        // Subscribed before the name watch, whose appeared handler reads the flags once with
        // GetAll, so that a change after that reading still arrives here. The org.a11y.Status
        // argument filters out property changes of other interfaces.
        status_signal = g_dbus_connection_signal_subscribe(
            session, kStatusName, "org.freedesktop.DBus.Properties", "PropertiesChanged",
            kStatusPath, "org.a11y.Status", G_DBUS_SIGNAL_FLAGS_NONE, on_status_changed, this,
            nullptr);
        status_watch =
            g_bus_watch_name_on_connection(session, kStatusName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                           on_status_appeared, on_status_vanished, this, nullptr);
    }

    // Either flag is enough. The chain asks again after each wait, since the answer can change
    // while a reply is under way.
    bool wanted() const { return is_enabled || screen_reader; }

    // Registers when the desktop turns accessibility on, withdraws when it turns it off.
    void follow_status() {
        if (wanted()) {
            join();
        } else {
            withdraw();
        }
    }

    // The accessibility bus went away: nothing there can read the tree any more.
    static void on_status_vanished(GDBusConnection*, const gchar*, gpointer data) {
        auto* self = static_cast<State*>(data);
        self->is_enabled = self->screen_reader = false;
        self->follow_status();
    }

    // Runs when the name gets an owner, also if it had one before the watch began, and so provides
    // the starting values of both flags.
    static void on_status_appeared(GDBusConnection* session, const gchar*, const gchar*,
                                   gpointer self) {
        g_dbus_connection_call(session, kStatusName, kStatusPath, "org.freedesktop.DBus.Properties",
                               "GetAll", g_variant_new("(s)", "org.a11y.Status"),
                               G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                               kCallTimeoutMs, nullptr, on_status_read, self);
    }

    // Takes the flags the properties hold; a flag they leave out keeps its value.
    void take_status(GVariant* properties) {
        gboolean flag = FALSE;
        // A lookup that finds no such key, or a value of another type, leaves the field alone.
        // With both flags false, a change holding only ScreenReaderEnabled = true keeps is_enabled
        // false, makes wanted() true and starts a join.
        if (g_variant_lookup(properties, "IsEnabled", "b", &flag)) is_enabled = flag;
        if (g_variant_lookup(properties, "ScreenReaderEnabled", "b", &flag)) screen_reader = flag;
        follow_status();
    }

    static void on_status_read(GObject* source, GAsyncResult* result, gpointer self) {
        GVariant* value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        // A failed reading changes nothing, and a later PropertiesChanged can still set the flags.
        if (!value) return;
        GVariant* properties = g_variant_get_child_value(value, 0);
        static_cast<State*>(self)->take_status(properties);
        g_variant_unref(properties);
        g_variant_unref(value);
    }

    static void on_status_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                  const gchar*, GVariant* parameters, gpointer self) {
        GVariant* changed = nullptr;
        // The null targets skip the interface name and the list of invalidated properties. The "@"
        // hands over a reference to the dictionary, which is released below.
        g_variant_get(parameters, "(&s@a{sv}@as)", nullptr, &changed, nullptr);
        static_cast<State*>(self)->take_status(changed);
        g_variant_unref(changed);
    }

    // Joins the accessibility bus unless it is joined or being joined.
    void join() {
        // follow_status runs on every status change, so repeated calls are normal. joining covers
        // the time before there is a connection, bus the time after.
        if (joining || bus) return;
        joining = true;
        g_dbus_connection_call(session, kStatusName, kStatusPath, "org.a11y.Bus", "GetAddress",
                               nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                               kCallTimeoutMs, nullptr, on_address, this);
    }

    static void on_address(GObject* source, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<State*>(data);
        GError* error = nullptr;
        GVariant* value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (!value) {
            self->joining = false;
            return warn("accessibility: no accessibility bus address", error);
        }
        // Accessibility was turned off while the address was on its way. Clearing joining lets a
        // later change start over.
        if (!self->wanted()) {
            self->joining = false;
            return g_variant_unref(value);
        }
        const char* address = nullptr;
        // The "&s" borrows the string from value, so value is released only after the connect call
        // has been given the address.
        g_variant_get(value, "(&s)", &address);
        g_dbus_connection_new_for_address(
            address,
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, on_connected, self);
        g_variant_unref(value);
    }

    static void on_connected(GObject*, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<State*>(data);
        GError* error = nullptr;
        // Stored before the check of wanted(), because withdraw closes the connection it finds in
        // bus and returns at once when that is null.
        self->bus = g_dbus_connection_new_for_address_finish(result, &error);
        self->joining = false;
        if (!self->bus) return warn("accessibility: cannot join the accessibility bus", error);
        g_dbus_connection_set_exit_on_close(self->bus, FALSE);
        // Turned off while the connection was being made.
        if (!self->wanted()) return self->withdraw();
        self->export_tree();
    }

    // The order matters: the objects are registered before Embed is sent, so they are there when
    // the registry or a reader calls in. Nothing is published in Shared yet; on_embedded does that
    // once the registry accepts.
    void export_tree() {
        static const GDBusSubtreeVTable vtable = {nullptr, introspect, dispatch, {}};
        GError* error = nullptr;
        // No enumerate function is given, so the flag is what lets calls to node paths reach
        // dispatch although no list of nodes exists.
        subtree = g_dbus_connection_register_subtree(
            bus, "/org/a11y/atspi/accessible", &vtable,
            G_DBUS_SUBTREE_FLAGS_DISPATCH_TO_UNENUMERATED_NODES, this, nullptr, &error);
        if (!subtree) return warn("accessibility: cannot export the tree", error);
        // Readers ask for the cache first; an empty one sends them to the objects themselves.
        static const GDBusInterfaceVTable cache_vtable = {on_cache_call, nullptr, nullptr, {}};
        cache =
            g_dbus_connection_register_object(bus, "/org/a11y/atspi/cache", cache_interface_info(),
                                              &cache_vtable, nullptr, nullptr, nullptr);
        // Both signals go to on_listener, which tells them apart by the member name.
        registered_signal = g_dbus_connection_signal_subscribe(
            bus, kRegistryName, kRegistryInterface, "EventListenerRegistered", kRegistryPath,
            nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_listener, this, nullptr);
        deregistered_signal = g_dbus_connection_signal_subscribe(
            bus, kRegistryName, kRegistryInterface, "EventListenerDeregistered", kRegistryPath,
            nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_listener, this, nullptr);
        // The signals report only changes, so the listeners that were there before us have to be
        // asked for.
        g_dbus_connection_call(bus, kRegistryName, kRegistryPath, kRegistryInterface,
                               "GetRegisteredEvents", nullptr, G_VARIANT_TYPE("(a(ss))"),
                               G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, on_listeners, this);
        // Asynchronous: the registry may call back into the tree before it answers.
        g_dbus_connection_call(bus, kRegistryName, kRegistryRoot, "org.a11y.atspi.Socket", "Embed",
                               g_variant_new("((so))", g_dbus_connection_get_unique_name(bus),
                                             std::string(kRootPath).c_str()),
                               G_VARIANT_TYPE("((so))"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
                               nullptr, on_embedded, this);
    }

    static void on_listeners(GObject* source, GAsyncResult* result, gpointer data) {
        GVariant* value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        if (!value) return;
        // An answer on a connection withdrawn since counts for nothing.
        if (G_DBUS_CONNECTION(source) != static_cast<State*>(data)->bus)
            return g_variant_unref(value);
        GVariant* events = g_variant_get_child_value(value, 0);
        // Adds one for each entry, so three entries on a count of zero give 3. Above zero,
        // frame_painted rebuilds the tree on each frame and announces the differences.
        static_cast<State*>(data)->shared->listeners += int(g_variant_n_children(events));
        g_variant_unref(events);
        g_variant_unref(value);
    }

    static void on_listener(GDBusConnection* connection, const gchar*, const gchar*, const gchar*,
                            const gchar* member, GVariant*, gpointer data) {
        // A signal from a connection already withdrawn must not touch the count of the next one.
        if (connection != static_cast<State*>(data)->bus) return;
        auto& listeners = static_cast<State*>(data)->shared->listeners;
        // A deregistration at zero is ignored, which keeps the count from going negative.
        if (std::string_view(member) == "EventListenerRegistered") {
            ++listeners;
        } else if (listeners > 0) {
            --listeners;
        }
    }

    static void on_embedded(GObject* source, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<State*>(data);
        GError* error = nullptr;
        GVariant* value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        // The connection was withdrawn, and perhaps replaced, while Embed was pending. Publishing
        // this answer would mark the wrong connection as registered, so whichever result came back
        // is just freed.
        if (G_DBUS_CONNECTION(source) != self->bus) {
            if (value) g_variant_unref(value);
            if (error) g_error_free(error);
            return;
        }
        if (!value) return warn("accessibility: the desktop did not take the application", error);
        const char* name = nullptr;
        const char* path = nullptr;
        g_variant_get(value, "((&s&o))", &name, &path);
        {
            std::lock_guard lock(self->shared->mutex);
            // Shared gets a reference of its own beside the one in State, and withdraw drops both.
            self->shared->bus = G_DBUS_CONNECTION(g_object_ref(self->bus));
            self->shared->bus_name = g_dbus_connection_get_unique_name(self->bus);
            // name and path borrow from value, so they are copied into the strings before value is
            // released.
            self->shared->desktop_name = name;
            self->shared->desktop_path = path;
        }
        // Counted before the flag is raised, because frame_painted checks the flag first and then
        // compares the number to decide whether its old tree still holds.
        ++self->shared->registration;
        self->shared->registered = true;
        g_variant_unref(value);
        // Gets the UI thread going without waiting for input, now that there is a registration to
        // follow.
        wake::request_wake();
    }

    // Every node offers every interface here; which ones it really has, GetInterfaces says.
    static GDBusInterfaceInfo** introspect(GDBusConnection*, const gchar*, const gchar*,
                                           const gchar*, gpointer) {
        GDBusNodeInfo* info = interface_info();
        std::size_t n = 0;
        while (info->interfaces[n]) ++n;
        // One slot more than there are interfaces: g_new0 leaves it null, which ends the list for
        // GLib. Three interfaces make four slots. GLib frees the array and drops a reference on
        // each entry, hence the ref for every one.
        auto** out = g_new0(GDBusInterfaceInfo*, n + 1);
        for (std::size_t i = 0; i < n; ++i) out[i] = g_dbus_interface_info_ref(info->interfaces[i]);
        return out;
    }

    static const GDBusInterfaceVTable* dispatch(GDBusConnection*, const gchar*, const gchar*,
                                                const gchar*, const gchar*, gpointer* out_data,
                                                gpointer data) {
        // No property getters: property calls come to method_call, so they queue too.
        static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
        *out_data = data;
        // GLib uses the table after this function has returned, so it has to be static.
        return &vtable;
    }

    // Runs on the bus thread and never reads the tree, which belongs to the UI thread.
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<State*>(data);
        {
            std::lock_guard lock(self->shared->mutex);
            // At the limit the call is refused at once instead of waiting, so a stalled UI thread
            // cannot make the queue grow without end.
            if (self->shared->calls.size() < Shared::kQueueLimit) {
                self->shared->calls.push_back(invocation);
                // Null now means that the queue owns the call. What is still set after the block
                // is refused, outside the lock.
                invocation = nullptr;
            }
        }
        if (invocation) {
            g_dbus_method_invocation_return_dbus_error(
                invocation, "org.freedesktop.DBus.Error.LimitsExceeded", "too many calls at once");
            return;
        }
        wake::request_wake();
    }

    static void on_cache_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                              const gchar*, GVariant*, GDBusMethodInvocation* invocation,
                              gpointer) {
        // Answers right here, since an empty list needs no tree. The element type is spelled out
        // because an empty array has no element to take it from.
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(@a((so)(so)(so)iiassusau))",
                                      g_variant_new_array(G_VARIANT_TYPE("((so)(so)(so)iiassusau)"),
                                                          nullptr, 0)));
    }

    // Takes the objects off the accessibility bus and leaves it: the registry drops an
    // application whose connection is gone, so no reader sees the window until it joins again.
    void withdraw() {
        // Makes a second call harmless: leave calls this even when the bus was never joined or has
        // been left already.
        if (!bus) return;
        // Handlers come off before the connection closes, and the ids go back to zero for the next
        // join.
        if (subtree) g_dbus_connection_unregister_subtree(bus, subtree);
        if (cache) g_dbus_connection_unregister_object(bus, cache);
        if (registered_signal) g_dbus_connection_signal_unsubscribe(bus, registered_signal);
        if (deregistered_signal) g_dbus_connection_signal_unsubscribe(bus, deregistered_signal);
        subtree = cache = registered_signal = deregistered_signal = 0;
        {
            // After this block ref_bus returns null, so announce stops emitting. A reference the
            // UI thread took earlier keeps the object alive until it is done.
            std::lock_guard lock(shared->mutex);
            if (shared->bus) g_object_unref(shared->bus);
            shared->bus = nullptr;
            shared->bus_name.clear();
            shared->desktop_name.clear();
            shared->desktop_path.clear();
        }
        shared->registered = false;
        // The next join counts its listeners afresh through GetRegisteredEvents, so nothing may
        // carry over.
        shared->listeners = 0;
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
        // Answers still pending for the old connection now fail the comparison with bus in their
        // handlers and are dropped.
        bus = nullptr;
        wake::request_wake();
    }

    // Runs on the bus thread while the context is still its default. The watch and the
    // subscription go first so that they add no new work, then the queue is drained without
    // blocking, and the session closes last.
    void leave() {
        withdraw();
        if (status_watch) g_bus_unwatch_name(status_watch);
        if (session && status_signal) g_dbus_connection_signal_unsubscribe(session, status_signal);
        // Callbacks still queued on the context hold no references past this point.
        while (g_main_context_iteration(context, FALSE)) {
        }
        if (session) {
            g_dbus_connection_close_sync(session, nullptr, nullptr);
            g_object_unref(session);
        }
        session = nullptr;
    }
};

// shared is set before the thread starts, as run uses it from there. The thread holds a plain
// pointer to State, which stays valid because the destructor joins before state_ is destroyed.
BusThread::BusThread(std::shared_ptr<Shared> shared) : state_(std::make_unique<State>()) {
    state_->shared = std::move(shared);
    thread_ = std::thread([state = state_.get()] { state->run(); });
}

// The join waits for leave, so by the time this returns the objects are withdrawn and no new call
// can enter the queue.
BusThread::~BusThread() {
    // An idle source rather than g_main_loop_quit: it also ends a loop that has not started yet.
    GSource* quit = g_idle_source_new();
    // The callback runs on the bus thread, inside the loop it ends. If there was no session bus
    // and no loop runs, the source does nothing and the thread ends by itself.
    g_source_set_callback(
        quit,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        state_->loop, nullptr);
    g_source_attach(quit, state_->context);
    // The context keeps its own reference to the source until it has run or the context is freed.
    g_source_unref(quit);
    thread_.join();
}

}  // namespace pelk_ui::atspi
