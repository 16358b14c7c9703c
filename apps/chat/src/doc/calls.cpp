// Writers of call membership: voice[channel][user] maps with the member's flags and ticket.

#include "doc/keys.hpp"
#include "doc/writers.hpp"

namespace doc {
namespace {

// Creates the voice root, the channel's map and the member's map as needed, so writers using it
// also work for a user who has not joined.
ObjId ensure_member(crdt::Document& doc, std::string_view channel, std::string_view user) {
    return ensure_map(doc, ensure_voice_channel(doc, channel), user);
}

}  // namespace

ObjId ensure_voice_channel(crdt::Document& doc, std::string_view channel) {
    return ensure_map(doc, ensure_map(doc, ROOT, keys::VOICE), channel);
}

void join_call(crdt::Document& doc, std::string_view channel, std::string_view user) {
    ObjId member = ensure_member(doc, channel, user);
    // Tests whether the flag is present, not whether it is true. Joining again therefore keeps the
    // member's current flags, while a member map made only by a ticket or screen share write still
    // gets all five set to false.
    if (get_bool(doc, member, "talking")) return;
    for (std::string_view flag : {"talking", "muted", "deafened", "audio_only", "sharing"}) {
        put_bool(doc, member, flag, false);
    }
}

// Looks the maps up instead of ensuring them, so leaving a call that was never started creates
// nothing.
void leave_call(crdt::Document& doc, std::string_view channel, std::string_view user) {
    auto voice = get_map(doc, ROOT, keys::VOICE);
    if (!voice) return;
    if (auto call = get_map(doc, *voice, channel)) remove_key(doc, *call, user);
}

// Writes all four flags even if unchanged and leaves "sharing" and "ticket" alone, which have
// their own writers.
void set_call_state(crdt::Document& doc, std::string_view channel, std::string_view user,
                    bool talking, bool muted, bool deafened, bool audio_only) {
    ObjId member = ensure_member(doc, channel, user);
    put_bool(doc, member, "talking", talking);
    put_bool(doc, member, "muted", muted);
    put_bool(doc, member, "deafened", deafened);
    put_bool(doc, member, "audio_only", audio_only);
}

void set_screen_share(crdt::Document& doc, std::string_view channel, std::string_view user,
                      bool sharing) {
    ObjId member = ensure_member(doc, channel, user);
    // A missing flag counts as false, so turning sharing off for a new member writes no flag.
    if (get_bool(doc, member, "sharing").value_or(false) != sharing)
        put_bool(doc, member, "sharing", sharing);
}

void set_call_ticket(crdt::Document& doc, std::string_view channel, std::string_view user,
                     std::string_view ticket) {
    ObjId member = ensure_member(doc, channel, user);
    if (get_string(doc, member, "ticket").value_or("") != ticket)
        put_string(doc, member, "ticket", ticket);
}

}  // namespace doc
