// The conversation column: the rows of the row cache placed by the scroll rules (sticking to
// the newest message, keeping the first visible row where it is, centring a reveal), with the
// day label, the empty state and the jump pill. Only the rows near the viewport are painted,
// so a channel of any length costs about the same per frame.

#include "views/conversation.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "views/conversation_rows.hpp"
#include "views/draw.hpp"
#include "views/pane_geometry.hpp"

namespace views {
namespace {

struct RowRange {
    std::size_t from = 0, to = 0;
    bool operator==(const RowRange&) const = default;
};

// The rows that come within the cull margin of the column, with the content's top at y0.
RowRange rows_near(const ConversationCache& cache, const Column& column, double y0) {
    double rows_top = y0 + 36;
    auto begin = std::upper_bound(cache.offsets.begin() + 1, cache.offsets.end(),
                                  column.top - kCullMargin - rows_top);
    std::size_t from = static_cast<std::size_t>(begin - (cache.offsets.begin() + 1));
    auto end = std::lower_bound(cache.offsets.begin(), cache.offsets.end() - 1,
                                column.bottom + kCullMargin - rows_top);
    return {from, std::max(from, static_cast<std::size_t>(end - cache.offsets.begin()))};
}

}  // namespace

std::optional<ConversationScroll> draw_conversation(const app::AppView& app,
                                                    ConversationTools tools, Canvas& canvas,
                                                    RowCulling culling) {
    const Paint& paint = canvas.paint;
    double s = paint.theme.scale;
    Column column;
    column.left = views::conversation_left(app);
    column.right = views::conversation_right(app);
    column.top = app.frame.app_rect.y0 + 60 * s;
    column.bottom = views::composer_rect(app).y0 - 6;
    column.text_x = column.left + 70;
    column.text_width = std::max(column.right - column.text_x - 18, 80.0);

    push_clip(paint.scene, paint.transform, column.rect());
    if (app.lists.messages.empty()) {
        draw_empty_state(app, paint, column);
        paint.scene.pop_clip();
        return std::nullopt;
    }

    // Scroll: the distance scrolled up from the newest message.
    double prev = app.view.conversation_content_height;
    // A scroll that is no number would place and cull every row at no position.
    double scroll = std::isnan(app.view.conversation_scroll) ? 0 : app.view.conversation_scroll;
    double span = column.bottom - column.top;
    ConversationCache& cache = current_rows(app, tools.rows, paint, column.text_width,
                                            std::max(scroll, 0.0) + span + 2 * kCullMargin);
    double content = 36 + cache.offsets.back();
    if (!app.view.stick_to_latest && !app.view.reveal_pending && prev > 0) scroll += content - prev;
    // Rows built further back change nothing below them: the scroll, a distance from the
    // newest message, stays as it is.
    if (culling == RowCulling::None) {
        build_rows_before(app, paint, cache, std::numeric_limits<double>::infinity(), 0, 0,
                          column.text_width);
    }
    auto base_of = [&](double height) {
        return height > span ? column.bottom - height : column.top;
    };
    auto find_revealed = [&]() -> std::optional<std::size_t> {
        auto found = cache.row_places.find(*app.view.revealed_message);
        if (found == cache.row_places.end()) return std::nullopt;
        const CachedRow* row = row_at_place(cache, found->second);
        if (!row) return std::nullopt;
        return static_cast<std::size_t>(row - cache.rows.data());
    };
    std::optional<std::size_t> revealed;
    if (app.view.reveal_pending && app.view.revealed_message) {
        revealed = find_revealed();
        const doc::Message* message =
            revealed ? nullptr : app.message_with_id(*app.view.revealed_message);
        if (message && !message->parent) {
            // A message further back than the rows built: its row and those after it are built.
            std::size_t place = static_cast<std::size_t>(message - app.lists.messages.data());
            if (place < cache.built_from) {
                build_rows_before(app, paint, cache, std::numeric_limits<double>::infinity(), 0,
                                  place, column.text_width);
                revealed = find_revealed();
            }
        }
    }
    auto place = [&] {
        double base = base_of(content);
        if (revealed) {
            double half = message_row_height(cache.rows[*revealed].params) / 2;
            scroll =
                (column.top + column.bottom) / 2 - base - (cache.offsets[*revealed] + 36 + half);
        }
        // The content's top is known once its first row is built: until then the rows not
        // built yet are built before the scroll stops there.
        double top_limit = cache.built_from > 0 ? std::numeric_limits<double>::infinity()
                                                : std::max(base, column.top);
        double y0 = std::clamp(base + scroll, base, top_limit);
        scroll = y0 - base;
        return y0;
    };
    if (revealed) measure_rows(app, paint, cache, *revealed, *revealed + 1, column.text_width);
    content = 36 + cache.offsets.back();
    double y0 = place();

    // Rows coming into view are measured; the first of them stays where it is (or the newest
    // message stays at the bottom while sticking), and a reveal is centred again. A few passes
    // settle it: each measures only rows that were estimated.
    auto first_visible_row = [&] {
        auto first_visible =
            std::upper_bound(cache.offsets.begin() + 1, cache.offsets.end(), column.top - y0 - 36);
        return static_cast<std::size_t>(first_visible - (cache.offsets.begin() + 1));
    };
    // Rows not built yet that come near the viewport are built, the rows on screen kept where
    // they are; each round builds at least one row.
    auto build_near = [&] {
        while (cache.built_from > 0) {
            double need = y0 + 36 + cache.offsets.front() - (column.top - kCullMargin);
            if (need <= 0) break;
            std::size_t anchor = first_visible_row();
            double anchor_y = anchor < cache.rows.size() ? y0 + 36 + cache.offsets[anchor] : 0;
            std::size_t built = build_rows_before(app, paint, cache, need, 1, 0, column.text_width);
            if (revealed) *revealed += built;
            content = 36 + cache.offsets.back();
            if (scroll > 0.5 && !revealed && anchor < cache.rows.size() - built) {
                anchor += built;
                scroll = anchor_y - 36 - cache.offsets[anchor] - base_of(content);
            }
            y0 = place();
        }
    };
    for (int pass = 0; pass < 4; ++pass) {
        build_near();
        RowRange near = rows_near(cache, column, y0);
        std::size_t anchor = first_visible_row();
        double anchor_y = anchor < cache.rows.size() ? y0 + 36 + cache.offsets[anchor] : 0;
        if (!measure_rows(app, paint, cache, near.from, near.to, column.text_width)) break;
        content = 36 + cache.offsets.back();
        if (scroll > 0.5 && !revealed && anchor < cache.rows.size()) {
            scroll = anchor_y - 36 - cache.offsets[anchor] - base_of(content);
        }
        y0 = place();
    }
    build_near();
    ConversationScroll found{scroll, content, scroll <= 0.5, revealed.has_value()};

    // The label tells the day of the first top-level message, built or not.
    std::size_t first_place = 0;
    if (!cache.rows.empty()) {
        first_place = cache.rows.front().index;
        if (cache.built_from > 0) {
            first_place = 0;
            while (app.lists.messages[first_place].parent) ++first_place;
        }
    }
    const doc::Message& first = app.lists.messages[first_place];
    draw_day_label(app, paint, column, y0, first.ts);

    RowRange painted{0, cache.rows.size()};
    if (culling == RowCulling::Viewport) painted = rows_near(cache, column, y0);
    for (std::size_t i = painted.from; i < painted.to; ++i) {
        draw_row(app, tools.edit_input, canvas, column, cache.rows[i], y0 + 36 + cache.offsets[i]);
    }

    if (!found.stick_to_latest) draw_jump_pill(canvas, column);
    paint.scene.pop_clip();
    return found;
}

}  // namespace views
