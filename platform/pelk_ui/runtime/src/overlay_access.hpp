#pragma once
// The overlay layer as the accessibility bridge reads it over the root widget.

#include "pelk_ui/atspi.hpp"
#include "pelk_ui/overlay.hpp"

namespace pelk_ui::overlay {

// The layer's nodes and actions; while any overlay is visible it holds the window, as it holds
// the window's input. The layer outlives the bridge that reads it.
atspi::Layer accessibility_layer(OverlayLayer& layer);

}  // namespace pelk_ui::overlay
