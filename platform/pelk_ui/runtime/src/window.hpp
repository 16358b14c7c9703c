#pragma once

#include "base/result.hpp"
#include "pelk_ui/launch.hpp"

namespace pelk_ui::launch {

// The window loop: returns when the window closes or SIGINT/SIGTERM arrives, after a last
// flush of the document.
base::Result<void> run_window(const LaunchDescriptor& descriptor, bool read_only);

}  // namespace pelk_ui::launch
