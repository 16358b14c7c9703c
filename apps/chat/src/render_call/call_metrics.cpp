/*
 * Measures the label, button and title sizes that the expanded call is laid out from, and keeps
 * them in a cache owned by the caller. A refresh compares a key first and measures only when the
 * key differs, then reports whether the numbers moved. Label lookup works on the stored layout
 * alone and falls back to an estimate for a key it does not hold.
 */
#include "render_call/call_metrics.hpp"

#include <algorithm>
#include <bit>

#include "pelk_ui/i18n.hpp"
#include "views/i18n_text.hpp"

namespace app {

CallControlLayout measure_call_controls(pelk_ui::text_render::TextRenderer& text,
                                        const pelk_ui::theme::Theme& theme) {
    CallControlLayout layout;
    layout.step1 = theme.step(1);
    layout.step2 = theme.step(2);
    layout.step3 = theme.step(3);
    layout.wide_spacing = theme.step(5);
    for (const char* key : kCallControlKeys) {
        std::string label = views::i18n_text(key);
        // The width is taken before the label is moved into the list; step 3 is the padding on
        // each side.
        double width = text.measure(label, 13).width + 2 * layout.step3;
        layout.labels.push_back({key, std::move(label), width});
    }
    layout.button_height = std::max(2 * layout.step2 + text.measure("Ag", 13).height, 32.0);
    layout.title_height = text.measure_weighted("Ag", 20, 3, 0).height;
    layout.small_height = text.measure("Ag", 12).height;
    return layout;
}

bool refresh_call_metrics(std::optional<CallMetrics>& cached,
                          pelk_ui::text_render::TextRenderer& text,
                          const pelk_ui::theme::Theme& theme) {
    // The scale is keyed by its bit pattern, so the comparison is exact.
    CallMetricsKey key{text.generation(), std::bit_cast<std::uint32_t>(theme.scale),
                       pelk_ui::i18n::I18nManager::revision()};
    if (cached && cached->key == key) return false;
    CallControlLayout layout = measure_call_controls(text, theme);
    // Compared before the cache is touched: a false result means the stored layout still holds.
    bool changed = !cached || cached->layout != layout;
    if (!cached) cached.emplace();
    cached->key = key;
    if (changed) cached->layout = std::move(layout);
    return changed;
}

CallControlLabel call_control_label(const CallControlLayout& layout, std::string_view key) {
    for (const auto& label : layout.labels) {
        if (label.key == key) return label;
    }
    CallControlLabel missing{std::string(key), views::i18n_text(key), 0};
    // Characters, not bytes: UTF-8 continuation bytes do not count.
    auto characters = std::count_if(missing.text.begin(), missing.text.end(), [](char c) {
        // Bytes of the form 10xxxxxx continue a character: "é" is two bytes but counts once,
        // giving 26 + 8 = 34.
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    });
    missing.width = 26 + 8 * static_cast<double>(characters);
    return missing;
}

}  // namespace app
