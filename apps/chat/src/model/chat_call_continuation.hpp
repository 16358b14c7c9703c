#pragma once
// The call the user is in, as the runtime's continuity service carries it between places.

#include <string>
#include <string_view>

#include "base/result.hpp"
#include "model/realtime_continuity.hpp"

namespace model {

using pelk_ui::realtime_continuity::RealtimeControlIntent;
using pelk_ui::realtime_continuity::RealtimeMediaFacets;

struct ChatCallContinuation {
    std::string workspace_id;
    std::string channel_id;
    RealtimeMediaFacets media;
    RealtimeControlIntent controls;

    // Both ids are continuation ids, the microphone facet is set and share_audio is clear.
    bool is_valid() const;
    bool operator==(const ChatCallContinuation&) const = default;
};

// 1 to 256 bytes, each an ASCII letter or digit or one of - . : _
bool is_valid_continuation_id(std::string_view text);

// Compact JSON with every key. The reader is stricter than the other records' (a key that is
// not a field fails) and does not check validity: callers ask is_valid afterwards.
std::string encode_json(const ChatCallContinuation& continuation);
base::Result<ChatCallContinuation> decode_chat_call_continuation(std::string_view json);

}  // namespace model
