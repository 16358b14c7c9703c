// The open context menu, the first of the overlays. It pushes no hit region: while it is open
// the menu sees every event before the regions do, and a press outside it closes it and goes
// on, so a secondary press elsewhere must still find the target under it.

#include "app/state/app_view.hpp"
#include "views/painters.hpp"

namespace views {

void draw_context_menu(const app::AppView& app, Canvas& canvas) {
    if (!app.overlays.context_menu) return;
    const Paint& p = canvas.paint;
    app.overlays.context_menu->menu.draw(p.scene, p.text, p.theme, p.transform);
}

}  // namespace views
