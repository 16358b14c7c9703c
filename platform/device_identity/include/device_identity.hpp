#pragma once
// The device's identity: its name and the public half of an Ed25519 key pair kept in a file of
// mode 0600. The secret half never leaves this module.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "base/result.hpp"

namespace device_identity {

struct DeviceIdentity {
    std::string device_name;
    std::array<std::uint8_t, 32> public_key{};
    bool operator==(const DeviceIdentity&) const = default;
};

using Signature = std::array<std::uint8_t, 64>;

// True when `signature` is the Ed25519 signature of `message` by `public_key`.
bool verify(const std::array<std::uint8_t, 32>& public_key, std::span<const std::uint8_t> message,
            const Signature& signature);

// Signs with the device key. The secret is held in locked memory owned by this module and wiped
// when the signer goes; callers only ever see the public key and signatures.
class Signer {
  public:
    ~Signer();
    Signer(Signer&&) noexcept;
    Signer& operator=(Signer&&) noexcept;
    Signer(const Signer&) = delete;
    Signer& operator=(const Signer&) = delete;

    const std::array<std::uint8_t, 32>& public_key() const { return public_key_; }
    Signature sign(std::span<const std::uint8_t> message) const;

    struct Secret;

  private:
    friend base::Result<Signer> open_signer_from(const std::filesystem::path& key_file);
    Signer() = default;
    std::array<std::uint8_t, 32> public_key_{};
    std::unique_ptr<Secret> secret_;
};

// The signer of the key file (created like load_from does when absent).
base::Result<Signer> open_signer_from(const std::filesystem::path& key_file);

namespace unix {

// Loads the key pair from <data_dir>/pelk/device-key (creating it, mode 0600, when absent); the
// device name from /etc/hostname or gethostname. Fails when no data directory is known or the
// key file cannot be read or written.
base::Result<DeviceIdentity> load();
// The same with an explicit key file, for tests.
base::Result<DeviceIdentity> load_from(const std::filesystem::path& key_file);
// The key file load() uses; none when no data directory is known.
base::Result<std::filesystem::path> default_key_file();
// The signer of the device key that load() reads.
base::Result<Signer> open_signer();

}  // namespace unix
}  // namespace device_identity
