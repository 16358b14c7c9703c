#pragma once
// Who the local user is: from the device identity's public key, else the "peer-id" file of
// the data directory, else the user and host names.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "device_identity.hpp"
#include "doc/paths.hpp"

namespace doc {

struct LocalIdentity {
    std::string id;  // the key of the local person in "users"
    std::string name;
    std::string initials;
    std::uint64_t color_idx = 0;  // 0..7
    bool operator==(const LocalIdentity&) const = default;
};

// "u_me", "You", "YO", 0: the identity of the screenshot scenes.
LocalIdentity default_local_person();

inline constexpr std::string_view kPeerIdFile = "peer-id";

// What loading the identity reads; tests replace each part.
struct IdentitySources {
    std::function<base::Result<device_identity::DeviceIdentity>()> device;
    EnvLookup env;
    std::optional<std::filesystem::path> data_dir;
    std::filesystem::path hostname_file = "/etc/hostname";
};
IdentitySources system_identity_sources();

// Never fails: the last road always yields an identity.
LocalIdentity load_local_identity();
LocalIdentity load_local_identity(const IdentitySources& sources);

// $USER (else $USERNAME) split at ". _ -" and blanks, each piece capitalised; "You" when none.
std::string local_display_name();
std::string local_display_name(const EnvLookup& env);
// The runtime's avatar initials of a name; "Y" when it yields none.
std::string local_initials(std::string_view name);

}  // namespace doc
