#pragma once
// The paint theme: colour roles and metrics. Contract shared with the runtime (keep; add freely):
//   Theme::dark(scale) gives the one built-in theme at a scale factor.

namespace pelk_ui::theme {

struct Theme {
    float scale = 1.0f;
    static Theme dark(float scale = 1.0f);
};

}  // namespace pelk_ui::theme
