#pragma once
// The device's identity: its name and the public half of an Ed25519 key pair kept in a file of
// mode 0600. The secret half never leaves this module.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "base/result.hpp"

namespace device_identity {

struct DeviceIdentity {
    std::string device_name;
    std::array<std::uint8_t, 32> public_key{};
    bool operator==(const DeviceIdentity&) const = default;
};

namespace unix {

// Loads the key pair from <data_dir>/pelk/device-key (creating it, mode 0600, when absent); the
// device name from /etc/hostname or gethostname. Fails when no data directory is known or the
// key file cannot be read or written.
base::Result<DeviceIdentity> load();
// The same with an explicit key file, for tests.
base::Result<DeviceIdentity> load_from(const std::filesystem::path& key_file);

}  // namespace unix
}  // namespace device_identity
