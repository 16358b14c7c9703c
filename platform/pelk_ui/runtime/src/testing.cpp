/*
 * Runs a root widget without a window so that a test can drive it and look at the outcome. Input
 * enters through send, which offers it to the overlays and then to the frame cycle, and frame
 * syncs, lays out and paints into a memory buffer that pixel reads. What happens on the way
 * collects in the host: action reports, baselines, outgoing requests and log records. Event
 * handling and painting are separate steps, so pixels show the effect of an event only after the
 * next call to frame.
 */
#include "pelk_ui/testing.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pelk_actions/executor.hpp"
#include "pelk_ui/surface.hpp"
#include "pelk_ui/text_render.hpp"

namespace pelk_ui::testing {
namespace {

// Depth first, a parent before its children, so the first match wins when labels repeat. The
// result points into the tree passed in and lives no longer than it.
const a11y::AccessNode* find_label(const a11y::AccessNode& node, std::string_view label) {
    if (node.label == label) return &node;
    for (const auto& child : node.children) {
        if (const auto* found = find_label(child, label)) return found;
    }
    return nullptr;
}

// A document that is absent and one that fails to load both end as an empty document; only the
// failure logs a warning.
crdt::Document initial_document(const HostOptions& options) {
    if (!options.document) return crdt::Document();
    auto loaded = crdt::Document::load(*options.document);
    if (!loaded.ok()) {
        log::warning("test host: the saved document does not load; starting empty");
        return crdt::Document();
    }
    return std::move(loaded).value();
}

}  // namespace

// The document loads before the body installs the log sink, so a warning about a failed load goes
// to the previous sink and not into log_records_.
TestHost::TestHost(std::unique_ptr<widget::Widget> root, HostOptions options)
    : options_(std::move(options)),
      root_(std::move(root)),
      doc_(initial_document(options_)),
      app_(options_.application_id),
      text_(std::make_unique<text_render::TextRenderer>()),
      theme_(theme::Theme::dark(options_.scale)),
      cycle_(*root_, doc_),
      now_(widget::Instant{} + std::chrono::hours(1)),
      log_records_(std::make_shared<std::vector<log::Record>>()) {
    // The sink holds its own share of the vector instead of a pointer to the host.
    auto records = log_records_;
    previous_sink_ =
        log::set_sink([records](const log::Record& record) { records->push_back(record); });
    // The order matters: the search is added first and the continuity prompt after it, as in the
    // window loop.
    search_ = std::make_shared<overlay::SearchOverlay>(*root_, doc_);
    overlays_.add(search_);
    if (options_.state_dir) {
        continuity_ = std::make_unique<continuity::ContinuityService>(
            options_.application_id, continuity::stored_call_path(*options_.state_dir));
        overlays_.add(continuity_->prompt());
    }
}

TestHost::~TestHost() {
    // The widget goes while the capturing sink is still installed, so what its destructor logs is
    // recorded too.
    root_.reset();
    log::set_sink(std::move(previous_sink_));
}

void TestHost::resize(Size size, float scale) {
    options_.size = size;
    // The theme depends on the scale alone, so a change of size keeps it. Nothing is painted here;
    // the next frame picks up both.
    if (scale != options_.scale) {
        options_.scale = scale;
        theme_ = theme::Theme::dark(scale);
    }
}

void TestHost::record(crdt::Document&, bound_dispatch::TypedActionReport report) {
    reports_.push_back(std::move(report));
}

// Sync comes before layout and layout before paint. If layout fails the call returns at once: the
// pixels of the previous frame stay and frames_ does not count the attempt.
base::Result<void> TestHost::frame() {
    bound_dispatch::RecorderBinding binding(*this);
    if (continuity_) continuity_->before_sync(*root_);
    cycle_.sync(options_.permissions);
    TRY(cycle_.layout(options_.size));
    launch::DrawnFrame out;
    // Rounded up so that a partly covered pixel still has room: a width of 101 at scale 1.25 is
    // 126.25 and gives 127 pixels.
    out.width = static_cast<int>(std::ceil(options_.size.width * options_.scale));
    out.height = static_cast<int>(std::ceil(options_.size.height * options_.scale));
    // The stride is in bytes, here at least four per pixel, and cairo decides it; rows must be
    // addressed through it and not through the width.
    out.stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, out.width);
    out.pixels.assign(static_cast<std::size_t>(out.stride) * static_cast<std::size_t>(out.height),
                      0);
    {
        // The scene draws straight into out.pixels, so it lives in its own block and is gone
        // before the buffer moves to frame_pixels_.
        surface::CairoScene scene(out.pixels.data(), out.width, out.height, out.stride);
        frame::PaintInputs inputs{theme_,         *text_, options_.permissions, options_.presence,
                                  options_.scale, now_};
        cycle_.paint(scene, inputs);
        // Painted after the widget, so overlays lie on top of it.
        overlays_.paint(scene, inputs, options_.size);
    }
    frame_pixels_ = std::move(out);
    if (auto baseline = root_->take_action_host_field()) baselines_.push_back(std::move(*baseline));
    // The document lives in memory: whatever it holds is as saved as it gets.
    root_->document_saved({});
    // With a continuity service the requests come through it; without one they are drained
    // directly from the widget, if it has message hooks.
    std::vector<continuity::RuntimeRequest> drained;
    if (continuity_) {
        drained = continuity_->after_frame(*root_, doc_);
    } else if (auto* hooks = root_->as_runtime_message_hooks()) {
        drained = hooks->drain_outgoing();
    }
    for (auto& request : drained) requests_.push_back(std::move(request));
    ++frames_;
    return base::ok();
}

// Takes physical pixels, not logical points, and returns nothing outside the last frame.
std::optional<Color> TestHost::pixel(int x, int y) const {
    const auto& f = frame_pixels_;
    if (x < 0 || y < 0 || x >= f.width || y >= f.height) return std::nullopt;
    std::uint32_t argb = 0;
    std::memcpy(
        &argb,
        f.pixels.data() + static_cast<std::size_t>(y) * f.stride + static_cast<std::size_t>(x) * 4,
        4);
    // Cairo stores colours multiplied by alpha, so they are divided back: alpha 128 with red 64
    // gives a red of 0.5. A fully transparent pixel yields zeros instead of a division by zero.
    float a = ((argb >> 24) & 0xff) / 255.0f;
    auto unpremultiply = [a](std::uint32_t c) {
        return a > 0 ? std::min(1.0f, (c / 255.0f) / a) : 0.0f;
    };
    return Color{unpremultiply((argb >> 16) & 0xff), unpremultiply((argb >> 8) & 0xff),
                 unpremultiply(argb & 0xff), a};
}

// An event that an overlay handles never reaches the widget. The binding makes this host the
// recorder for the length of the call.
bool TestHost::send(const input::InputEvent& event, input::Modifiers modifiers) {
    bound_dispatch::RecorderBinding binding(*this);
    if (overlays_.handle_event(event, modifiers, options_.scale)) return true;
    return cycle_.dispatch(event, modifiers, options_.scale, now_);
}

void TestHost::exit_cleanly() {
    bound_dispatch::RecorderBinding binding(*this);
    if (continuity_) continuity_->leave_on_exit(*root_, doc_);
}

bool TestHost::move_pointer(Point logical) {
    // Events carry physical coordinates: at scale 2 the point 10, 20 is sent as 20, 40.
    return send(input::PointerMove{{logical.x * options_.scale, logical.y * options_.scale}});
}

bool TestHost::click(Point logical, input::Button button) {
    Point physical{logical.x * options_.scale, logical.y * options_.scale};
    // Each result is kept in a variable so that all three events are sent even when an earlier one
    // was handled; joining the calls with || would skip the rest.
    bool moved = move_pointer(logical);
    bool pressed = send(input::PointerButton{button, true, physical, 1});
    bool released = send(input::PointerButton{button, false, physical, 1});
    return moved || pressed || released;
}

bool TestHost::press_key(input::NamedKey key, input::Modifiers modifiers) {
    // The release is sent whether or not the press was handled.
    bool down = send(input::Key{key, true, modifiers}, modifiers);
    bool up = send(input::Key{key, false, modifiers}, modifiers);
    return down || up;
}

bool TestHost::type_text(std::string text) {
    return send(input::TextInput{std::move(text)});
}

bool TestHost::scroll_lines(double lines) {
    input::Wheel wheel;
    wheel.line_delta = {0, lines};
    return send(wheel);
}

// True means that the widget has message hooks and was given the message, not that it acted on it.
bool TestHost::deliver(const continuity::RuntimeMessage& message) {
    auto* hooks = root_->as_runtime_message_hooks();
    if (hooks == nullptr) return false;
    bound_dispatch::RecorderBinding binding(*this);
    hooks->handle_incoming(message);
    return true;
}

bool TestHost::perform_semantic_action(std::string_view control_id, a11y::SemanticAction action) {
    bound_dispatch::RecorderBinding binding(*this);
    return root_->perform_semantic_action(control_id, action, doc_);
}

std::optional<a11y::AccessNode> TestHost::find_node(std::string_view label) const {
    auto tree = accessibility();
    if (!tree) return std::nullopt;
    // The tree is local to this call, so the node is copied out rather than returned by pointer.
    if (const auto* found = find_label(*tree, label)) return *found;
    return std::nullopt;
}

pelk_actions::Result<void> TestHost::run_action(const pelk_actions::EncodedAction& action) {
    auto decoded = app_.action_registry().decode(action);
    if (!decoded.ok()) return decoded.error();
    const crdt::ActorId& actor = doc_.actor();
    // The document's own actor is passed as the author, copied into the byte vector that the
    // executor takes.
    std::vector<std::uint8_t> author(actor.begin(), actor.end());
    pelk_actions::LocalTransport transport;
    return pelk_actions::executor::dispatch_by(doc_, **decoded, action, transport, author);
}

widget::OperationOutcome TestHost::execute_operation(pelk_actions::resource::OperationKind kind,
                                                     const pelk_actions::EncodedAction& operation) {
    return root_->execute_operation(kind, operation, doc_);
}

}  // namespace pelk_ui::testing
