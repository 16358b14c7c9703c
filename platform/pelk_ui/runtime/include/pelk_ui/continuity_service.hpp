#pragma once
// The runtime's continuity service for one window: it keeps the call that the root widget
// announced in the application's state directory, so that the call outlives the process, and
// after a crash or a kill offers it back with a prompt over the window ("Rejoin the call in
// {channel}?", Join or Dismiss). It learns that a call ended when the widget's export answers
// none, and a clean exit leaves the call through the widget's own leave, so that a call the
// user quit is never offered.
//
// Per turn of the window loop: before_sync, the widget's sync and frame, after_frame.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "pelk_ui/continuity.hpp"
#include "pelk_ui/overlay.hpp"
#include "pelk_ui/widget.hpp"

namespace pelk_ui::continuity {

// The announced call as the service keeps it: the announcement with the target the service
// gave it, and the widget's own export of the same call (opaque to the service).
struct StoredCall {
    std::string application_id;
    std::string target;
    Announce announcement;
    widget::ContinuationPayload payload;
    bool operator==(const StoredCall&) const = default;
};

std::string encode_stored_call(const StoredCall& call);
// Fails on anything but the form encode_stored_call writes.
base::Result<StoredCall> decode_stored_call(std::string_view json);

// The file in a state directory that holds the stored call.
std::filesystem::path stored_call_path(const std::filesystem::path& state_dir);

enum class PromptChoice : std::uint8_t { Join, Dismiss };

// The offer's prompt: a small modal card over the window. Enter takes the focused button
// (Join at first), Escape dismisses, Tab and the arrows move the focus.
class OfferPrompt : public overlay::Overlay {
  public:
    void show(std::string text);
    void hide();
    const std::string& text() const { return text_; }
    // The answer given since the last call, taken once.
    std::optional<PromptChoice> take_choice() { return std::exchange(choice_, std::nullopt); }
    // Where the last paint put a button, window units.
    std::optional<Rect> button_rect(PromptChoice which) const;

    bool visible() const override { return visible_; }
    void paint(widget::PaintContext& context) override;
    bool handle_event(const input::InputEvent& event, const input::Modifiers& modifiers,
                      float scale) override;
    bool take_changed() override { return std::exchange(changed_, false); }
    // The question as a panel holding its two buttons, "runtime.continuity.join" and
    // "runtime.continuity.dismiss"; a click on either answers as a press does.
    std::vector<a11y::AccessNode> accessibility() const override;
    bool perform_semantic_action(std::string_view control_id,
                                 const a11y::SemanticAction& action) override;

  private:
    void choose(PromptChoice choice);

    bool visible_ = false;
    bool changed_ = false;
    std::string text_;
    PromptChoice focused_ = PromptChoice::Join;
    std::optional<PromptChoice> hovered_;
    std::optional<PromptChoice> pressed_;
    std::optional<PromptChoice> choice_;
    std::optional<Rect> card_rect_;
    std::optional<Rect> join_rect_;
    std::optional<Rect> dismiss_rect_;
};

class ContinuityService {
  public:
    // Only a stored call of `application_id` is offered back. Without a file the call is kept
    // in memory only, and nothing is offered after a restart.
    ContinuityService(std::string application_id, std::optional<std::filesystem::path> file);

    std::shared_ptr<OfferPrompt> prompt() const { return prompt_; }
    const std::optional<StoredCall>& stored() const { return stored_; }

    // Hands the prompt's answer to the widget, so that its sync takes the call up.
    void before_sync(widget::Widget& root);
    // At the first frame offers a stored call back; then takes the widget's requests and
    // answers them, and follows the announced call through the widget's export. Returns the
    // requests taken, in order.
    std::vector<RuntimeRequest> after_frame(widget::Widget& root, crdt::Document& doc);
    // A clean exit: the call the widget is in is left and forgotten.
    void leave_on_exit(widget::Widget& root, crdt::Document& doc);

  private:
    enum class Phase : std::uint8_t {
        Idle,       // nothing stored, or a stored call that is not offered
        Offering,   // the prompt is up
        Accepting,  // Join was chosen: the widget takes the call up
        Live,       // the widget is in the stored call
    };

    void offer_stored(widget::Widget& root, crdt::Document& doc);
    void handle(widget::Widget& root, const RuntimeRequest& request);
    void follow_export(widget::Widget& root);
    void keep(StoredCall call);
    void forget();
    void drop(std::string_view reason, std::string detail = {});

    std::string application_id_;
    std::optional<std::filesystem::path> file_;
    std::shared_ptr<OfferPrompt> prompt_ = std::make_shared<OfferPrompt>();
    std::optional<StoredCall> stored_;
    Phase phase_ = Phase::Idle;
    bool started_ = false;
    bool awaiting_reply_ = false;
    bool reannounce_asked_ = false;
};

}  // namespace pelk_ui::continuity
