#pragma once
// A message's text cut into rich spans: mentions in the mentioned person's colour, a mention of
// the local user as a tinted badge, everything else plain.

#include <vector>

#include "app/state/app_view.hpp"
#include "doc/records.hpp"
#include "pelk_ui/geometry.hpp"
#include "pelk_ui/richtext.hpp"
#include "pelk_ui/theme.hpp"

namespace views {

// The spans of the message's text in text order; their texts always concatenate to the text.
// Mentions that overlap an earlier one, reach past the text or cut a character are skipped.
// `surface` is the colour the text stands on.
std::vector<pelk_ui::richtext::RichSpan> message_rich_spans(const app::AppView& app,
                                                            const doc::Message& message,
                                                            const pelk_ui::theme::Theme& theme,
                                                            const pelk_ui::Color& surface);

// colour when it reaches the minimum contrast against `against`; else the first of 16 steps
// towards `toward` that does; else ensure_contrast of `toward`.
pelk_ui::Color raise_background_contrast(const pelk_ui::Color& colour, const pelk_ui::Color& toward,
                                         const pelk_ui::Color& against, double minimum);

}  // namespace views
