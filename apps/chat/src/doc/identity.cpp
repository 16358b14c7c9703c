/*
 * Works out who the local user is from the first source that answers: the device key, then an id
 * file in the data directory, then the user and host names. Each source yields an id starting with
 * "u_", a display name, initials and a colour index, and the last one always gives a result. All
 * outside input comes through IdentitySources, so the same steps run on whatever sources the
 * caller supplies. Text from outside is checked as UTF-8 before the helpers trim or split it.
 */
#include "doc/identity.hpp"

#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <vector>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "base/hex.hpp"
#include "doc/checks.hpp"
#include "doc/ids.hpp"
#include "pelk_ui/widget/avatar.hpp"

namespace doc {
namespace {

// Trims Unicode white space from both ends of valid UTF-8.
std::string trim(std::string_view text) {
    // Moves inwards from each end one whole code point at a time, so a multi-byte space such as
    // U+3000 is removed whole. Text made only of white space brings begin to the end, and the
    // result is empty.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    auto length = static_cast<int32_t>(text.size());
    int32_t begin = 0;
    while (begin < length) {
        int32_t next = begin;
        UChar32 c = 0;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        begin = next;
    }
    int32_t end = length;
    while (end > begin) {
        int32_t prev = end;
        UChar32 c = 0;
        U8_PREV(bytes, begin, prev, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = prev;
    }
    return std::string(
        text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

// The first code point in its full upper-case form (which may be longer), the rest unchanged.
std::string capitalise(std::string_view word) {
    // The word must not be empty, because U8_NEXT reads the first byte without comparing it with
    // the length. The full mapping can add letters: "ßa" becomes "SSa".
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(word.data());
    int32_t end = 0;
    UChar32 c = 0;
    U8_NEXT(bytes, end, static_cast<int32_t>(word.size()), c);
    if (c < 0) return std::string(word);
    icu::UnicodeString first(c);
    // The root locale keeps the result independent of the machine's language; under Turkish rules
    // "i" would become a dotted capital.
    first.toUpper(icu::Locale::getRoot());
    std::string out;
    first.toUTF8String(out);
    out.append(word.substr(static_cast<std::size_t>(end)));
    return out;
}

// A variable that is not valid UTF-8 counts as unset.
std::optional<std::string> unicode_env(const EnvLookup& env, const char* name) {
    auto value = env(name);
    if (!value || !is_valid_utf8(*value)) return std::nullopt;
    return value;
}

// USERNAME is asked only if USER is unset or not valid UTF-8. A USER that is set but empty is
// still taken.
std::optional<std::string> user_env(const EnvLookup& env) {
    if (auto user = unicode_env(env, "USER")) return user;
    return unicode_env(env, "USERNAME");
}

// An empty file gives an empty string; nullopt means that it could not be opened or that reading
// failed.
std::optional<std::string> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return content;
}

bool write_file(const std::filesystem::path& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Closing flushes the buffer, so the state is tested afterwards to catch a write that fails
    // only then.
    out.close();
    return !out.fail();
}

LocalIdentity named(std::string id, std::uint64_t color_idx, const EnvLookup& env) {
    std::string name = local_display_name(env);
    // The initials are taken before the name is moved into the result.
    std::string initials = local_initials(name);
    return LocalIdentity{std::move(id), std::move(name), std::move(initials), color_idx};
}

std::optional<LocalIdentity> from_device(const IdentitySources& sources) {
    if (!sources.device) return std::nullopt;
    auto device = sources.device();
    if (!device) return std::nullopt;
    const auto& key = device->public_key;
    LocalIdentity identity;
    // The id is "u_" and the first 8 bytes of the public key as 16 hex digits, so it stays the
    // same as long as the key does. The colour below uses the whole key.
    identity.id = "u_" + base::hex_lower(std::span(key.data(), 8));
    identity.name = is_valid_utf8(device->device_name) ? trim(device->device_name) : std::string();
    // A device name that is blank or not valid UTF-8 falls back to the name from the environment.
    if (identity.name.empty()) identity.name = local_display_name(sources.env);
    identity.initials = local_initials(identity.name);
    identity.color_idx = color_index(std::span<const std::uint8_t>(key));
    return identity;
}

// Keeps a random id across starts. The trimmed file content is the id, so a trailing newline does
// not matter.
std::optional<LocalIdentity> from_peer_id_file(const IdentitySources& sources) {
    if (!sources.data_dir) return std::nullopt;
    const std::filesystem::path file = *sources.data_dir / kPeerIdFile;
    std::string id;
    if (auto content = read_file(file); content && is_valid_utf8(*content)) id = trim(*content);
    if (id.empty()) {
        std::string fresh = "u_" + new_uuid_simple();
        std::error_code error;
        std::filesystem::create_directories(*sources.data_dir, error);
        // An id that could not be saved is dropped, since it would differ at the next start. The
        // caller then goes on to the user and host names, which are steadier.
        if (error || !write_file(file, fresh)) return std::nullopt;
        id = std::move(fresh);
    }
    // Computed on its own line because the order of evaluating arguments is unspecified, and id
    // might be moved from before it is read.
    std::uint64_t color = color_index(id);
    return named(std::move(id), color, sources.env);
}

// The last resort stores nothing: the same user and host give the same id each time. The hostname
// file is read only when HOSTNAME is unset, empty or not valid UTF-8.
LocalIdentity from_user_and_host(const IdentitySources& sources) {
    std::string user = user_env(sources.env).value_or("");
    std::string host;
    if (auto value = unicode_env(sources.env, "HOSTNAME"); value && !value->empty()) {
        host = *value;
    } else if (auto content = read_file(sources.hostname_file);
               content && is_valid_utf8(*content)) {
        host = trim(*content);
    }
    std::string key = user + "@" + host;
    std::string id;
    // One known half is enough for a repeatable id; only when both are empty is nothing left but
    // the "@".
    if (key == "@") {
        id = "u_" + new_uuid_simple();  // nothing stable to derive from: a new id every start
    } else {
        std::uint64_t hash = fnv1a64(key);
        std::uint8_t bytes[8];
        // Takes the highest byte first, so the hex text reads like the number: a hash of
        // 0x0123456789abcdef gives "u_0123456789abcdef".
        for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(hash >> (56 - 8 * i));
        id = "u_" + base::hex_lower(bytes);
    }
    std::uint64_t color = color_index(id);
    return named(std::move(id), color, sources.env);
}

}  // namespace

LocalIdentity default_local_person() {
    return LocalIdentity{"u_me", "You", "YO", 0};
}

// The hostname file is not set here and keeps the default from IdentitySources.
IdentitySources system_identity_sources() {
    IdentitySources sources;
    sources.device = [] { return device_identity::unix::load(); };
    sources.env = process_env();
    sources.data_dir = data_dir();
    return sources;
}

LocalIdentity load_local_identity() {
    return load_local_identity(system_identity_sources());
}

// The order matters: a device key wins even if an id file exists, and the file is neither read nor
// created in that case.
LocalIdentity load_local_identity(const IdentitySources& sources) {
    if (auto identity = from_device(sources)) return *identity;
    if (auto identity = from_peer_id_file(sources)) return *identity;
    return from_user_and_host(sources);
}

std::string local_display_name() {
    return local_display_name(process_env());
}

// Splits the user name at dots, underscores, hyphens and spaces and capitalises each piece:
// "build-bot_2" becomes "Build Bot 2". The result is never empty.
std::string local_display_name(const EnvLookup& env) {
    auto value = user_env(env);
    if (!value) return "You";
    std::string trimmed = trim(*value);
    std::vector<std::string> pieces;
    std::string piece;
    for (char c : trimmed) {
        // Comparing bytes cannot cut a character in two, because the separators are ASCII and
        // bytes of multi-byte UTF-8 characters never are.
        if (c == '.' || c == '_' || c == '-' || c == ' ') {
            // Skipping empty pieces absorbs runs of separators and keeps capitalise from getting
            // an empty word.
            if (!piece.empty()) pieces.push_back(capitalise(piece));
            piece.clear();
        } else {
            piece.push_back(c);
        }
    }
    if (!piece.empty()) pieces.push_back(capitalise(piece));
    // Reached when the name is blank or made of separators alone, such as "._-".
    if (pieces.empty()) return "You";
    std::string name = pieces.front();
    for (std::size_t i = 1; i < pieces.size(); ++i) name += " " + pieces[i];
    return name;
}

std::string local_initials(std::string_view name) {
    std::string initials = pelk_ui::widget::avatar::Avatar::initials_for_name(name);
    // A name that yields no initials gets "Y", so the field is never empty.
    return initials.empty() ? "Y" : initials;
}

}  // namespace doc
