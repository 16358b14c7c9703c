#pragma once
// The widget interface through which the runtime drives the root widget on its UI thread.
// Every operation has a neutral default; a widget overrides what it needs.
//
// Per frame the runtime calls, in this order: sync, build_layout, apply_layout, paint (whose
// default runs draw). Events go to handle_event between frames.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crdt/document.hpp"
#include "pelk_actions/encoded_action.hpp"
#include "pelk_actions/resource.hpp"
#include "pelk_ui/a11y.hpp"
#include "pelk_ui/continuity.hpp"
#include "pelk_ui/geometry.hpp"
#include "pelk_ui/input.hpp"
#include "pelk_ui/layout.hpp"
#include "pelk_ui/permissions.hpp"
#include "pelk_ui/presence.hpp"

namespace pelk_ui::surface {
class Scene;
}
namespace pelk_ui::text_render {
class TextRenderer;
}
namespace pelk_ui::theme {
struct Theme;
}
namespace pelk_ui::search {
class SearchProvider;
}

namespace pelk_ui::widget {

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;

class ContinuationHooks;
class RuntimeMessageHooks;
class FloatingSurfaceHost;

// Everything a paint needs. Widgets paint in logical pixels through `transform`, which maps them
// to the scene's device pixels (it carries the scale).
struct PaintContext {
    surface::Scene& scene;
    text_render::TextRenderer& text;
    const theme::Theme& theme;
    Affine transform;
    float scale = 1;
    Size size;  // the window in logical pixels
    Instant now;
};

// What an event handler receives besides the event.
struct EventContext {
    crdt::Document& doc;
    // The layout of the last frame (or a scratch tree for an event routed to a child) and the
    // receiving widget's node in it.
    layout::LayoutTree& layout;
    layout::NodeId node;
    float scale = 1;  // pointer positions arrive in physical pixels: divide by this
    Instant now;
};

// A semantic action that the accessibility tree offers: the node's control id and codes.
struct SemanticBinding {
    std::uint64_t node_id = 0;
    std::string control_id;
    std::vector<std::uint32_t> actions;
    bool operator==(const SemanticBinding&) const = default;
};

// The bindings of every node of a tree that answers actions, depth first.
std::vector<SemanticBinding> semantic_action_bindings(const a11y::AccessNode& root);

// The answer to an operation: not for this widget, done, or failed with a text.
struct OperationOutcome {
    enum class Status : std::uint8_t { NotOurs, Handled, Failed };
    Status status = Status::NotOurs;
    std::string error;

    static OperationOutcome not_ours() { return {}; }
    static OperationOutcome handled() { return {Status::Handled, {}}; }
    static OperationOutcome failed(std::string text) { return {Status::Failed, std::move(text)}; }
    bool operator==(const OperationOutcome&) const = default;
};

// What the runtime learnt from its last attempt to make the document durable: saved means
// that everything the document holds now is on disk (always so for an in-memory document).
struct SaveReport {
    bool saved = true;
    std::string error;  // why not, when not saved
    bool operator==(const SaveReport&) const = default;
};

// Abstract (a widget is always some concrete kind), with a neutral default for every operation.
class Widget {
  public:
    virtual ~Widget() = 0;

    virtual std::string_view type_name() const { return "Widget"; }
    virtual RuntimeMessageHooks* as_runtime_message_hooks() { return nullptr; }
    virtual const FloatingSurfaceHost* as_floating_surface_host() const { return nullptr; }
    virtual FloatingSurfaceHost* as_floating_surface_host() { return nullptr; }

    // Upkeep before each layout and paint, with the document the runtime owns.
    virtual void sync(crdt::Document& doc) { (void)doc; }
    // The runtime's permissions for the frame about to run, handed over before its sync, so
    // that what sync does on the user's behalf follows this frame's permission, not the last
    // paint's.
    virtual void take_permissions(const permissions::PermissionContext& permissions) {
        (void)permissions;
    }

    virtual const ContinuationHooks* as_continuation_hooks() const { return nullptr; }
    virtual ContinuationHooks* as_continuation_hooks() { return nullptr; }

    // Creates the widget's nodes and returns its root; the default is one node that fills the
    // parent, bound to the widget.
    virtual layout::NodeId build_layout(layout::LayoutTree& tree);
    // Takes the computed layout; (x, y) is the parent's origin.
    virtual void apply_layout(const layout::LayoutTree& tree, layout::NodeId node, double x,
                              double y) {
        (void)tree, (void)node, (void)x, (void)y;
    }
    virtual void draw(PaintContext& context) { (void)context; }

    // Answers whether the widget consumed the event.
    virtual bool handle_event(const input::InputEvent& event, const input::Modifiers& modifiers,
                              EventContext& context) {
        (void)event, (void)modifiers, (void)context;
        return false;
    }

    // The operation kinds this widget executes ("chat.operation").
    virtual std::vector<std::string> operation_namespaces() const { return {}; }
    virtual std::string_view widget_name() const { return type_name(); }
    virtual Rect bounds() const { return {}; }
    virtual bool context_menu_open() const { return false; }

    // Accessibility: the tree, the rectangle of and focus on a synthetic node (a path of child
    // numbers), and semantic actions by control id.
    virtual std::optional<a11y::AccessNode> accessibility() const { return std::nullopt; }
    virtual std::optional<Rect> synthetic_accessibility_rect(
        std::span<const std::uint32_t> path) const {
        (void)path;
        return std::nullopt;
    }
    virtual bool focus_synthetic_accessibility(std::span<const std::uint32_t> path) {
        (void)path;
        return false;
    }
    virtual bool perform_semantic_action(std::string_view control_id,
                                         const a11y::SemanticAction& action, crdt::Document& doc) {
        (void)control_id, (void)action, (void)doc;
        return false;
    }
    virtual std::vector<SemanticBinding> semantic_action_bindings() const;

    // The widget's typed resources, all of them or one by address.
    virtual std::vector<pelk_actions::resource::Resource> action_resources(crdt::Document& doc) {
        (void)doc;
        return {};
    }
    virtual std::optional<pelk_actions::resource::Resource> action_resource(
        crdt::Document& doc, std::string_view address) {
        (void)doc, (void)address;
        return std::nullopt;
    }

    // The providers the runtime's search asks, fresh from the widget's current state; each is a
    // snapshot that the runtime keeps while a search is open.
    virtual std::vector<std::shared_ptr<search::SearchProvider>> search_providers() const {
        return {};
    }

    // Hands over the document heads from before the first action dispatched since the last
    // call, and keeps none.
    virtual std::optional<std::vector<crdt::ChangeHash>> take_action_host_field() {
        return std::nullopt;
    }

    // Runs an operation of one of the widget's namespaces.
    virtual OperationOutcome execute_operation(pelk_actions::resource::OperationKind kind,
                                               const pelk_actions::EncodedAction& operation,
                                               crdt::Document& doc) {
        (void)kind, (void)operation, (void)doc;
        return OperationOutcome::not_ours();
    }

    virtual bool is_dragging() const { return false; }
    // True while the widget wants another frame soon (animations, pending loads).
    virtual bool needs_animation_frame() const { return false; }
    // When the widget next needs a turn with no input and nothing woken (a tooltip's delay, a
    // clock shown to the minute); nothing for never. The loop otherwise sleeps.
    virtual std::optional<Instant> next_timer(Instant now) const {
        (void)now;
        return std::nullopt;
    }
    virtual std::optional<Rect> context_menu_rect() const { return std::nullopt; }
    // Answers whether the widget's state changed since the last call, and clears it.
    virtual bool take_state_changed() { return false; }
    // True while a realtime call runs: the runtime then paints every turn. It sets no pace:
    // the call's media wake the loop (pelk_ui::wake::request_wake) as they come.
    virtual bool in_call() const { return false; }
    // After every frame's save step: whether what the widget changed is durable yet.
    virtual void document_saved(const SaveReport& report) { (void)report; }
    // True while someone waits for the widget's changes to be durable: the runtime then saves
    // right after sync, before it paints, and reports it through document_saved.
    virtual bool awaits_save() const { return false; }

    // The paint hook: the runtime's permissions and presence, then draw.
    virtual void paint(PaintContext& context, const permissions::PermissionContext& permissions,
                       const presence::PresenceCtx& presence) {
        (void)permissions, (void)presence;
        draw(context);
    }
};

// Desktop surfaces a widget hosts outside the window (a call overlay carried out of it).
struct SurfaceEntry {
    std::string id;
    Rect rect;   // the surface's content, window units
    Rect frame;  // with its chrome
    bool handing_over = false;
    bool operator==(const SurfaceEntry&) const = default;
};

struct SurfaceRequest {
    std::string surface_id;
    std::string message_key;
    std::string title;
    std::string application_id;
    Rect rect;
    Size size;
    Rect anchor;
    std::optional<Rect> outer_frame;
    bool operator==(const SurfaceRequest&) const = default;
};

// What the desktop host reports about a surface.
struct SurfaceMessage {
    enum class Kind : std::uint8_t {
        Geometry,
        Closed,
        AdoptionConfirmed,
        ReturnToWindow,
        Reattach
    };
    Kind kind = Kind::Geometry;
    std::string surface_id;
    std::optional<Rect> rect;
    Size size;
    bool flag = false;
    bool operator==(const SurfaceMessage&) const = default;
};

// The call the widget is in, as the runtime's continuity service moves it between places: a
// JSON payload with its payload kind (1).
struct ContinuationPayload {
    std::vector<std::uint8_t> bytes;
    std::uint32_t kind = 1;
    bool operator==(const ContinuationPayload&) const = default;
};

class ContinuationHooks {
  public:
    virtual ~ContinuationHooks() = default;
    virtual std::optional<ContinuationPayload> export_continuation() const { return std::nullopt; }
    // Answers whether the continuation was accepted.
    virtual bool import_continuation(const ContinuationPayload& payload, crdt::Document& doc) {
        (void)payload, (void)doc;
        return false;
    }
};

// The widget's side of the runtime's messages: requests it queued, and messages it is handed.
class RuntimeMessageHooks {
  public:
    virtual ~RuntimeMessageHooks() = default;
    // Every queued request, in order; the queue is empty afterwards.
    virtual std::vector<continuity::RuntimeRequest> drain_outgoing() { return {}; }
    virtual void handle_incoming(const continuity::RuntimeMessage& message) { (void)message; }
};

class FloatingSurfaceHost {
  public:
    virtual ~FloatingSurfaceHost() = default;
    virtual std::optional<SurfaceRequest> take_surface_request() { return std::nullopt; }
    // Paints the hosted surfaces into the scene (window coordinates through the transform).
    virtual void draw_surface(PaintContext& context) { (void)context; }
    virtual std::vector<SurfaceEntry> surfaces() const { return {}; }
    virtual std::optional<std::string> surface_id() const { return std::nullopt; }
    virtual void set_anchor_rect(const Rect& rect) { (void)rect; }
    virtual void handle_surface_message(const SurfaceMessage& message) { (void)message; }
};

}  // namespace pelk_ui::widget
