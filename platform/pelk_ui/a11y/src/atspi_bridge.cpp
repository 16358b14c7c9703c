/*
 * Connects a painted window to the accessibility bus from the UI thread. frame_painted starts the
 * bus thread and marks the tree stale, while serve drains the calls that thread queued and answers
 * them one by one from the current tree. An answer may carry an effect, which runs through the
 * layer or the root widget before the reply goes out. Shared is the meeting point of both threads,
 * and its mutex guards the connection, the names and the queue.
 */
#include "pelk_ui/atspi.hpp"

#include <optional>

#include "atspi_answer.hpp"
#include "atspi_bus.hpp"
#include "atspi_events.hpp"
#include "atspi_tree.hpp"

namespace pelk_ui::atspi {
namespace {

// The result is floating, and the "v" in announce's g_variant_new takes it over, so nobody frees
// it separately. An event without data still needs a value there, hence the int32 0.
GVariant* event_data(const Event& event, const std::string& bus_name) {
    switch (event.data) {
        case Event::Data::Text:
            return g_variant_new_string(event.value.c_str());
        case Event::Data::Child:
            return g_variant_new("(so)", bus_name.c_str(), event.value.c_str());
        case Event::Data::None:
            break;
    }
    return g_variant_new_int32(0);
}

}  // namespace

// Except for shared, the UI thread alone uses these fields, so they need no lock.
struct Bridge::Impl {
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    std::unique_ptr<BusThread> thread;
    std::optional<Tree> tree;
    bool stale = true;
    std::int32_t application_id = 0;
    int registration = 0;  // the bus registration that the tree and the id belong to
    Layer layer;

    // Resetting the thread joins it, so no further call can be queued after take_calls. Each call
    // left over is owned here and must be answered, because answering is also what releases it.
    ~Impl() {
        thread.reset();
        for (GDBusMethodInvocation* call : shared->take_calls()) {
            g_dbus_method_invocation_return_dbus_error(call, "org.freedesktop.DBus.Error.Failed",
                                                       "the application is closing");
        }
        std::lock_guard lock(shared->mutex);
        if (shared->bus) g_object_unref(shared->bus);
        shared->bus = nullptr;
    }

    bool holds_window() const { return layer.holds_window && layer.holds_window(); }

    // After the bridge left the bus and joined it again, nothing from before holds.
    void follow_registration() {
        // The number catches a leave and rejoin between two looks: it goes from 1 to 2, while the
        // registered flag would read true both times.
        int now = shared->registration;
        if (now == registration) return;
        registration = now;
        tree.reset();
        stale = true;
        application_id = 0;
    }

    // The current tree; a rebuild announces what changed when readers listen.
    const Tree& current(widget::Widget& root, const WindowView& view) {
        // The returned reference lasts until the next rebuild, so serve asks again for every call.
        if (tree && !stale) return *tree;
        auto node = root.accessibility();
        // The window keeps its name; what it holds waits behind the layer.
        if (node && holds_window()) node->children.clear();
        std::vector<a11y::AccessNode> over =
            layer.nodes ? layer.nodes() : std::vector<a11y::AccessNode>{};
        Tree fresh = build_tree(node ? *node : a11y::AccessNode{}, view.size, view.writable, over);
        // The comparison needs both trees, so it comes before the move. A first tree has no
        // predecessor and announces nothing.
        if (tree && shared->listeners > 0) announce(tree_events(*tree, fresh));
        tree = std::move(fresh);
        stale = false;
        return *tree;
    }

    void announce(const std::vector<Event>& events) {
        if (events.empty()) return;
        // Holds its own reference while emitting, since the bus thread may withdraw and drop the
        // shared one meanwhile.
        GDBusConnection* bus = shared->ref_bus();
        if (!bus) return;
        std::string bus_name = g_dbus_connection_get_unique_name(bus);
        for (const Event& event : events) {
            GVariant* body = g_variant_new("(siiv@a{sv})", event.detail.c_str(), event.detail1,
                                           event.detail2, event_data(event, bus_name),
                                           g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0));
            g_dbus_connection_emit_signal(bus, nullptr, event.path.c_str(), event.interface.c_str(),
                                          event.member.c_str(), body, nullptr);
        }
        g_object_unref(bus);
    }

    Place place(const WindowView& view) {
        Place out;
        // The bus thread writes these three names in on_embedded and clears them in withdraw.
        std::lock_guard lock(shared->mutex);
        out.bus_name = shared->bus_name;
        out.desktop_name = shared->desktop_name;
        out.desktop_path = shared->desktop_path;
        out.origin = view.origin;
        out.writable = view.writable;
        out.application_id = application_id;
        return out;
    }

    // Runs an action or a focus move on the widget, the road a press or a key takes.
    bool perform(widget::Widget& root, crdt::Document& doc, const Effect& effect) {
        if (effect.kind == Effect::Kind::Focus) {
            std::uint32_t path[] = {effect.synthetic_index};
            return root.focus_synthetic_accessibility(path);
        }
        // The layer gets the first try. If it declines while holding the window, the action fails
        // instead of reaching a widget behind it.
        if (layer.perform && layer.perform(effect.control_id, effect.action)) return true;
        if (holds_window()) return false;
        return root.perform_semantic_action(effect.control_id, effect.action, doc);
    }
};

Bridge::Bridge() : impl_(std::make_unique<Impl>()) {}
Bridge::~Bridge() = default;

void Bridge::set_layer(Layer layer) {
    impl_->layer = std::move(layer);
}

void Bridge::frame_painted(widget::Widget& root, const WindowView& view) {
    // Started by the first painted frame; later frames find it in place.
    if (!impl_->thread) impl_->thread = std::make_unique<BusThread>(impl_->shared);
    if (!impl_->shared->registered) return;
    impl_->follow_registration();
    impl_->stale = true;
    // With listeners the rebuild happens now, so that changes are announced; otherwise it waits
    // until a call needs the tree.
    if (impl_->shared->listeners > 0) (void)impl_->current(root, view);
}

bool Bridge::serve(widget::Widget& root, crdt::Document& doc, const WindowView& view) {
    auto calls = impl_->shared->take_calls();
    if (calls.empty()) return false;
    impl_->follow_registration();
    Place place = impl_->place(view);
    bool changed = false;
    for (GDBusMethodInvocation* invocation : calls) {
        const Tree& tree = impl_->current(root, view);
        // These views borrow from the invocation and hold only until the reply below releases it.
        Call call{g_dbus_method_invocation_get_object_path(invocation),
                  g_dbus_method_invocation_get_interface_name(invocation),
                  g_dbus_method_invocation_get_method_name(invocation),
                  g_dbus_method_invocation_get_parameters(invocation)};
        Answer answer = answer_call(tree, place, call);
        // Stored twice: in place for later calls of this batch, in Impl for later batches.
        if (answer.new_application_id)
            place.application_id = impl_->application_id = *answer.new_application_id;
        if (answer.effect) {
            bool done = impl_->perform(root, doc, *answer.effect);
            // The widget answers from its state now; the tree is read again before the next call.
            impl_->stale = true;
            // One successful effect in the batch is enough to return true.
            changed = changed || done;
            answer.reply = g_variant_new("(b)", done);
        }
        if (answer.reply) {
            g_dbus_method_invocation_return_value(invocation, answer.reply);
        } else {
            g_dbus_method_invocation_return_dbus_error(invocation, answer.error_name.c_str(),
                                                       answer.error_text.c_str());
        }
    }
    return changed;
}

}  // namespace pelk_ui::atspi
