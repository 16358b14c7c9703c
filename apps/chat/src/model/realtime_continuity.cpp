/*
 * Connects two records of call flags to the shared record codec. Each has a Shape that lists its
 * fields, thin codec overloads that pass the record to the struct helpers, and public functions in
 * the records' own namespace that call encode or decode. The two records are handled separately,
 * so nothing here compares a mute flag with the medium it belongs to.
 */
#include "model/realtime_continuity.hpp"

#include "model/record_codec.hpp"

namespace model::codec {

// A specialization must be declared before the first use that would instantiate it, so the Shapes
// stand above the functions that need them.
template <>
struct Shape<RealtimeMediaFacets> {
    static constexpr std::string_view name = "RealtimeMediaFacets";
    static constexpr std::string_view description = "struct RealtimeMediaFacets";
    // Strictness reaches across versions: a reader built with this list refuses a record that
    // carries a later added key.
    static constexpr bool deny_unknown = true;
    template <typename R, typename F>
    static void fields(R& r, F&& field) {
        field("microphone", r.microphone, Presence::Required);
        field("camera", r.camera, Presence::Required);
        field("screen_share", r.screen_share, Presence::Required);
        field("share_audio", r.share_audio, Presence::Required);
    }
};

template <>
struct Shape<RealtimeControlIntent> {
    static constexpr std::string_view name = "RealtimeControlIntent";
    static constexpr std::string_view description = "struct RealtimeControlIntent";
    static constexpr bool deny_unknown = true;
    template <typename R, typename F>
    static void fields(R& r, F&& field) {
        // Each key must match its member by hand; all four are bool, so the compiler would not
        // notice two swapped members.
        field("microphone_muted", r.microphone_muted, Presence::Required);
        field("camera_muted", r.camera_muted, Presence::Required);
        field("screen_share_paused", r.screen_share_paused, Presence::Required);
        field("share_audio_muted", r.share_audio_muted, Presence::Required);
    }
};

void write_json(std::string& out, const RealtimeMediaFacets& facets) {
    write_struct(out, facets);
}
base::Result<void> read_json(RealtimeMediaFacets& out, const Value& value) {
    return read_struct(out, value);
}
void write_debug(std::string& out, const RealtimeMediaFacets& facets) {
    debug_struct(out, facets);
}

void write_json(std::string& out, const RealtimeControlIntent& intent) {
    write_struct(out, intent);
}
base::Result<void> read_json(RealtimeControlIntent& out, const Value& value) {
    return read_struct(out, value);
}
void write_debug(std::string& out, const RealtimeControlIntent& intent) {
    debug_struct(out, intent);
}

}  // namespace model::codec

namespace pelk_ui::realtime_continuity {

std::string encode_json(const RealtimeMediaFacets& facets) {
    return model::codec::encode(facets);
}
// The decoders carry the record's name because C++ cannot overload on the return type alone, while
// encode_json can overload on its argument.
base::Result<RealtimeMediaFacets> decode_realtime_media_facets(std::string_view json) {
    return model::codec::decode<RealtimeMediaFacets>(json);
}
std::string encode_json(const RealtimeControlIntent& intent) {
    return model::codec::encode(intent);
}
base::Result<RealtimeControlIntent> decode_realtime_control_intent(std::string_view json) {
    return model::codec::decode<RealtimeControlIntent>(json);
}

}  // namespace pelk_ui::realtime_continuity
