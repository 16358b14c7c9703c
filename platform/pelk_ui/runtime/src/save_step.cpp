/*
 * Flushes document changes to the store and builds the notice about it. run compares the
 * document's heads with those of the last successful flush; a failure sets failure_, which spaces
 * out the retries and holds back compaction until a flush works. set_notice derives the text from
 * failure_ and damage_, so it has to follow a change to either.
 */
#include "save_step.hpp"

#include <algorithm>

#include "pelk_ui/log.hpp"
#include "pelk_ui/surface.hpp"
#include "pelk_ui/text_render.hpp"
#include "pelk_ui/theme.hpp"

namespace pelk_ui::launch {

namespace {
constexpr auto kRetryEvery = std::chrono::seconds(1);
}

// The heads at construction count as saved, so the first run flushes only if the document has
// changed since.
SaveStep::SaveStep(persist::DocStore* store, crdt::Document& doc)
    : store_(store), doc_(doc), saved_heads_(doc.heads()) {
    if (store_) damage_ = store_->warning();
    set_notice();
}

widget::SaveReport SaveStep::run(widget::Instant now, bool retry_now) {
    if (!store_) return {};
    auto heads = doc_.heads();
    if (heads == saved_heads_ && failure_.empty()) return {};
    // Until the retry time the last failure is reported again without touching the store.
    if (!failure_.empty() && now < next_try_ && !retry_now) return {false, failure_};
    auto flushed = store_->flush_append_only();
    if (flushed.ok()) {
        // Only a save that worked moves the mark: a failed one is tried again with everything.
        saved_heads_ = std::move(heads);
        if (!failure_.empty()) log::write({log::Level::Info, "document saved again", {}});
        failure_.clear();
        set_notice();
        return {};
    }
    // Logged only when the message differs from the last one, so a disk that stays full gives one
    // warning rather than one for every retry.
    if (failure_ != flushed.message())
        log::warning("document flush failed", {{"error", flushed.message()}});
    failure_ = flushed.message();
    next_try_ = now + kRetryEvery;
    set_notice();
    return {false, failure_};
}

void SaveStep::compact_when_due(widget::Instant now) {
    if (!store_ || !failure_.empty() || now < next_compaction_ || !store_->compaction_due()) return;
    // A failed compaction leaves the appended log, which is as durable: a warning, and a new
    // try a second later rather than every frame.
    auto compacted = store_->compact();
    if (compacted.ok()) return;
    log::warning("document compaction failed", {{"error", compacted.message()}});
    next_compaction_ = now + kRetryEvery;
}

void SaveStep::dismiss() {
    damage_.clear();
    set_notice();
}

int SaveStep::retry_in_ms(widget::Instant now) const {
    // About 12 days in milliseconds, which stands for no retry and still fits an int.
    if (failure_.empty()) return 1 << 30;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next_try_ - now).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

void SaveStep::set_notice() {
    // A failing save outranks the damage found at opening. damage_ is kept meanwhile, so its
    // notice returns once saving works, unless it was dismissed.
    if (!failure_.empty()) {
        notice_ = "The document cannot be saved: " + failure_ +
                  ". Your changes are kept here and saving is retried.";
    } else if (!damage_.empty()) {
        notice_ = damage_;
        if (notice_[0] >= 'a' && notice_[0] <= 'z') notice_[0] = char(notice_[0] - 'a' + 'A');
        notice_ += ". (Click to dismiss.)";
    } else {
        notice_.clear();
    }
}

Rect paint_notice(surface::Scene& scene, text_render::TextRenderer& text, const theme::Theme& theme,
                  float scale, Size logical, const std::string& notice) {
    if (notice.empty()) return {};
    constexpr double kSize = 13, kPad = 8;
    double width = std::max(0.0, logical.width - 2 * kPad);
    Size measured = text.measure_wrapped(notice, kSize, 1, width);
    // The text is capped at four lines of 19.5 units, 78 in all, which with the padding makes a
    // band of at most 94. The clip below cuts off what does not fit.
    double height = std::min(measured.height, 4 * kSize * 1.5) + 2 * kPad;
    Rect band = Rect::from_origin_size({0, logical.height - height}, {logical.width, height});
    Affine transform = Affine::scale(scale);
    scene.fill_rect(transform, band, theme.danger);
    scene.push_clip(transform, band);
    text.draw_wrapped(scene, transform * Affine::translate(kPad, band.y0 + kPad), notice,
                      theme.on_accent, kSize, 1, width);
    scene.pop_clip();
    return band;
}

}  // namespace pelk_ui::launch
