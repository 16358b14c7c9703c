#pragma once
// The accessible descriptions of a frame's hit regions, which read the app object's lists and
// inputs (app/input/targets.cpp, app/input/semantic_targets.cpp).

#include <optional>
#include <vector>

#include "app/state/ui_target.hpp"

namespace app {

class ChatApp;

// The accessible description of a region; none for targets assistive technology should not
// see (message rows, the drag handle, backdrops) and for channels no longer in the lists.
std::optional<SemanticTarget> describe_target(const ChatApp& app, const HitRegion& region);

// The descriptions of the regions that have one, in region order.
std::vector<SemanticTarget> collect_semantic_targets(const ChatApp& app,
                                                     const std::vector<HitRegion>& regions);

}  // namespace app
