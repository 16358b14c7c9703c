// RecordingScene: the calls a frame makes, kept as data for tests.

#include <algorithm>
#include <cmath>

#include "pelk_ui/surface.hpp"
#include "pelk_ui/text_render.hpp"

namespace pelk_ui::surface {

// An empty rect leaves no op, but a fully transparent colour is still recorded, though CairoScene
// would skip it.
void RecordingScene::fill_rect(const Affine& t, const Rect& rect, const Color& color) {
    if (rect.is_empty()) return;
    ops_.push_back(op::FillRect{t, rect, color});
}

void RecordingScene::fill_rounded_rect(const Affine& t, const Rect& rect, double radius,
                                       const Color& color) {
    if (rect.is_empty()) return;
    // The radius is stored as it would be drawn, at most half the shorter side: 15 on a 40 by 20
    // rect is kept as 10.
    ops_.push_back(op::FillRoundedRect{t, rect, clamp_radius(rect, radius), color});
}

void RecordingScene::stroke_rounded_rect(const Affine& t, const Rect& rect, double radius,
                                         double width, const Color& color) {
    if (rect.is_empty() || !(width > 0)) return;
    ops_.push_back(op::StrokeRoundedRect{t, rect, clamp_radius(rect, radius), width, color});
}

void RecordingScene::fill_circle(const Affine& t, Point center, double radius, const Color& color) {
    if (!(radius > 0)) return;
    ops_.push_back(op::FillCircle{t, center, radius, color});
}

void RecordingScene::stroke_circle(const Affine& t, Point center, double radius, double width,
                                   const Color& color) {
    // Written as negated comparisons so that NaN is turned away along with zero and negative
    // values.
    if (!(radius > 0) || !(width > 0)) return;
    ops_.push_back(op::StrokeCircle{t, center, radius, width, color});
}

void RecordingScene::stroke_line(const Affine& t, Point from, Point to, double width,
                                 const Color& color) {
    if (!(width > 0)) return;
    ops_.push_back(op::StrokeLine{t, from, to, width, color});
}

// Recorded even for an empty rect, because the caller still owes a matching pop and the depth must
// count it.
void RecordingScene::push_clip(const Affine& t, const Rect& rect) {
    ++depth_;
    ops_.push_back(op::PushClip{t, rect});
}

// A layer is recorded as a PushClip that also carries its opacity, clamped so that 1.4 becomes 1.
// It shares the depth count with plain clips, so pop_clip closes either kind.
void RecordingScene::push_layer(const Affine& t, const Rect& rect, float opacity) {
    ++depth_;
    ops_.push_back(op::PushClip{t, rect, std::clamp(opacity, 0.f, 1.f)});
}

void RecordingScene::pop_clip() {
    // An unmatched pop leaves no op and keeps the depth from falling below zero.
    if (depth_ == 0) return;
    --depth_;
    ops_.push_back(op::PopClip{});
}

void RecordingScene::draw_text(const Affine& t, Point origin, const text_render::ShapedText& text,
                               const Color& color) {
    if (text.text().empty()) return;
    ops_.push_back(op::DrawText{t, origin, text.text(), text.style().size, text.style().weight,
                                text.size(), color});
}

void RecordingScene::draw_image(const Affine& t, const Rect& dest, const ImageHandle& image,
                                const Rect& source, double radius) {
    if (!image || dest.is_empty() || source.is_empty()) return;
    // The picture is identified by its id, not its pixels, and the radius is clamped against the
    // destination, not the source.
    ops_.push_back(op::DrawImage{t, dest, image->id, source, clamp_radius(dest, radius)});
}

// Collects strings in drawing order, repeats included. Clips are not consulted, so text drawn
// under an empty clip is listed too.
std::vector<std::string> RecordingScene::texts() const {
    std::vector<std::string> out;
    for (const auto& o : ops_) {
        if (auto* text = std::get_if<op::DrawText>(&o)) out.push_back(text->text);
    }
    return out;
}

}  // namespace pelk_ui::surface
