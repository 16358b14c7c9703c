#pragma once
// The runtime's search over the window: Ctrl+K opens a field on the overlay layer; the hits of
// the root widget's providers are listed under their group headers as the providers give them;
// Enter or a click opens a hit through its resource's action, which the widget's operation
// executor runs. Escape, Ctrl+K again or a click outside closes it.
//
// The providers are asked for when the field opens and kept while it is open; a query runs
// only when the field's text changes, never per frame.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pelk_ui/overlay.hpp"
#include "pelk_ui/search.hpp"
#include "pelk_ui/widget.hpp"
#include "pelk_ui/widget/text_input.hpp"

namespace pelk_ui::overlay {

inline constexpr const char* kNoResults = "No results";

class SearchOverlay : public Overlay {
  public:
    // The widget and document outlive the overlay's use (both belong to the window).
    SearchOverlay(widget::Widget& root, crdt::Document& doc);

    void open();
    void close();

    struct Hit {
        std::size_t provider = 0;  // which of the providers gave it
        search::SearchResult result;
    };
    const std::string& query() const { return field_.text(); }
    const std::vector<Hit>& hits() const { return hits_; }
    std::optional<std::size_t> selected() const { return selected_; }
    // "No results", or why the last picked hit did not open; empty otherwise.
    const std::string& status() const { return status_; }
    // Opens the hit: true when the widget ran its operation.
    bool activate(std::size_t index);
    // Where the last paint put the card and a hit's row, window units.
    std::optional<Rect> card_rect() const { return card_; }
    std::optional<Rect> hit_rect(std::size_t index) const;

    bool visible() const override { return visible_; }
    void paint(widget::PaintContext& context) override;
    bool handle_event(const input::InputEvent& event, const input::Modifiers& modifiers,
                      float scale) override;
    bool take_changed() override { return std::exchange(changed_, false); }
    // A "Search" panel: the field ("runtime.search.field", its text settable), the hits as a
    // "Search results" list whose items ("runtime.search.hit:" and the hit's address) open on a
    // click, and the status line when there is one.
    std::vector<a11y::AccessNode> accessibility() const override;
    bool perform_semantic_action(std::string_view control_id,
                                 const a11y::SemanticAction& action) override;

  private:
    void field_edited();
    void run_query(const std::string& text);
    void select(std::optional<std::size_t> index);
    std::optional<std::size_t> hit_at(Point logical) const;

    widget::Widget& root_;
    crdt::Document& doc_;
    bool visible_ = false;
    bool changed_ = false;
    widget::text_input::TextInput field_ = widget::text_input::TextInput::local();
    std::vector<std::shared_ptr<search::SearchProvider>> providers_;
    std::vector<Hit> hits_;
    std::optional<std::size_t> selected_;
    std::optional<std::size_t> hovered_;
    std::optional<std::size_t> pressed_;
    std::string status_;
    std::size_t first_line_ = 0;  // the first list line shown (headers count as lines)
    std::optional<Rect> card_;
    std::vector<std::pair<std::size_t, Rect>> painted_;  // hit index and its row
};

}  // namespace pelk_ui::overlay
