#pragma once
// A headless host for tests: the window's frame cycle without SDL, on an in-memory document,
// with an injectable clock, synthetic input, and access to what the widget shows (pixels, the
// accessibility tree) and does (typed-action reports, action baselines, log lines).

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pelk_actions/encoded_action.hpp"
#include "pelk_actions/error.hpp"
#include "pelk_ui/app.hpp"
#include "pelk_ui/bound_dispatch.hpp"
#include "pelk_ui/continuity_service.hpp"
#include "pelk_ui/frame_cycle.hpp"
#include "pelk_ui/log.hpp"
#include "pelk_ui/overlay.hpp"
#include "pelk_ui/search_overlay.hpp"
#include "pelk_ui/shot_frame.hpp"
#include "pelk_ui/theme.hpp"
#include "pelk_ui/widget.hpp"

namespace pelk_ui::text_render {
class TextRenderer;
}

namespace pelk_ui::testing {

struct HostOptions {
    Size size{1280, 800};  // logical pixels
    float scale = 1.0f;
    permissions::PermissionContext permissions = permissions::PermissionContext::permissive();
    presence::PresenceCtx presence;
    std::string application_id = "test.app";
    // A saved document to start from, as a restart finds the one an earlier run left.
    std::optional<crdt::Bytes> document;
    // The state directory of the runtime's continuity service, which runs only when it is set
    // (otherwise the widget's requests are only collected).
    std::optional<std::filesystem::path> state_dir;
};

class TestHost : private bound_dispatch::TypedActionRecorder {
  public:
    explicit TestHost(std::unique_ptr<widget::Widget> root, HostOptions options = {});
    ~TestHost() override;
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    widget::Widget& root() { return *root_; }
    template <typename T>
    T& root_as() {
        return dynamic_cast<T&>(*root_);
    }
    crdt::Document& doc() { return doc_; }
    app::App& app() { return app_; }

    // The clock every context carries; it moves only when told to.
    widget::Instant now() const { return now_; }
    void advance(std::chrono::milliseconds by) { now_ += by; }

    void set_permissions(permissions::PermissionContext permissions) {
        options_.permissions = permissions;
    }
    void set_presence(presence::PresenceCtx presence) { options_.presence = std::move(presence); }
    // A new window size in logical pixels (and scale), taken by the next frame.
    void resize(Size size, float scale = 1.0f);

    // One frame as the window runs it: the continuity service's answer, sync, layout, paint
    // with the overlays into a fresh pixel buffer, the action baseline, the widget's requests.
    // Fails with the layout error's text.
    base::Result<void> frame();
    // The pixels of the last frame.
    const launch::DrawnFrame& pixels() const { return frame_pixels_; }
    // The colour of the device pixel at (x, y) of the last frame, alpha 255 for opaque pixels.
    std::optional<Color> pixel(int x, int y) const;

    // Synthetic input, in logical pixels (the host converts to physical ones), through the
    // overlays first. Each answers whether it was handled; none runs a frame.
    bool send(const input::InputEvent& event, input::Modifiers modifiers = {});
    bool move_pointer(Point logical);
    bool click(Point logical, input::Button button = input::Button::Primary);
    bool press_key(input::NamedKey key, input::Modifiers modifiers = {});
    bool type_text(std::string text);
    bool scroll_lines(double lines);

    // Accessibility and semantic actions, through the widget's own operations.
    std::optional<a11y::AccessNode> accessibility() const { return root_->accessibility(); }
    bool perform_semantic_action(std::string_view control_id, a11y::SemanticAction action);
    // The first node, depth first, whose label equals `label`.
    std::optional<a11y::AccessNode> find_node(std::string_view label) const;

    // Runs an encoded action as the runtime does for one that arrives from outside: decoded by
    // the registry, then executed on the document.
    pelk_actions::Result<void> run_action(const pelk_actions::EncodedAction& action);
    widget::OperationOutcome execute_operation(pelk_actions::resource::OperationKind kind,
                                               const pelk_actions::EncodedAction& operation);

    // Runtime messages: hands one to the widget's hooks (false when it has none), and the
    // requests drained from it after every frame.
    bool deliver(const continuity::RuntimeMessage& message);
    const std::vector<continuity::RuntimeRequest>& runtime_requests() const { return requests_; }

    // The runtime's layer over the widget, and its continuity service (null unless a state
    // directory was given).
    overlay::OverlayLayer& overlays() { return overlays_; }
    // The search field on that layer (Ctrl+K), as the window has it.
    overlay::SearchOverlay& search() { return *search_; }
    continuity::ContinuityService* continuity() { return continuity_.get(); }
    // What the window does on a clean exit before it drops the widget.
    void exit_cleanly();

    // What the widget's action host reported and handed over, in order.
    const std::vector<bound_dispatch::TypedActionReport>& action_reports() const {
        return reports_;
    }
    const std::vector<std::vector<crdt::ChangeHash>>& action_baselines() const {
        return baselines_;
    }
    // Log lines written while the host lives.
    const std::vector<log::Record>& log_records() const { return *log_records_; }
    int frames() const { return frames_; }

  private:
    void record(crdt::Document& doc, bound_dispatch::TypedActionReport report) override;

    HostOptions options_;
    std::unique_ptr<widget::Widget> root_;
    crdt::Document doc_;
    app::App app_;
    std::unique_ptr<text_render::TextRenderer> text_;
    theme::Theme theme_;
    frame::FrameCycle cycle_;
    overlay::OverlayLayer overlays_;
    std::shared_ptr<overlay::SearchOverlay> search_;
    std::unique_ptr<continuity::ContinuityService> continuity_;
    widget::Instant now_;
    launch::DrawnFrame frame_pixels_;
    std::vector<bound_dispatch::TypedActionReport> reports_;
    std::vector<std::vector<crdt::ChangeHash>> baselines_;
    std::vector<continuity::RuntimeRequest> requests_;
    std::shared_ptr<std::vector<log::Record>> log_records_;
    log::Sink previous_sink_;
    int frames_ = 0;
};

}  // namespace pelk_ui::testing
