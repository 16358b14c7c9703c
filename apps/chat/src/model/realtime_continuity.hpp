#pragma once
// The runtime's flag records of a call carried between places: which media the call uses and
// which of them are muted or paused.

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace pelk_ui::realtime_continuity {

struct RealtimeMediaFacets {
    bool microphone = false;
    bool camera = false;
    bool screen_share = false;
    bool share_audio = false;
    bool operator==(const RealtimeMediaFacets&) const = default;
};

struct RealtimeControlIntent {
    bool microphone_muted = false;
    bool camera_muted = false;
    bool screen_share_paused = false;
    bool share_audio_muted = false;
    bool operator==(const RealtimeControlIntent&) const = default;
};

// JSON with every key, in declaration order. The readers refuse keys that are not fields.
std::string encode_json(const RealtimeMediaFacets& facets);
base::Result<RealtimeMediaFacets> decode_realtime_media_facets(std::string_view json);
std::string encode_json(const RealtimeControlIntent& intent);
base::Result<RealtimeControlIntent> decode_realtime_control_intent(std::string_view json);

}  // namespace pelk_ui::realtime_continuity
