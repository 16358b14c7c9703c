#pragma once
// One participant of the current call as the call views draw it. AppView::call_tiles gives the
// list: the local user first, then the other members in the document's order (talking first,
// then by user id).

#include <string>

namespace app {

struct CallTile {
    std::string user;
    bool speaking = false;
    bool muted = false;
    bool camera_off = false;
    bool sharing = false;
    bool operator==(const CallTile&) const = default;
};

}  // namespace app
