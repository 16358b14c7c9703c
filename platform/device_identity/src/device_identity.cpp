#include "device_identity.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "base/file_io.hpp"
#include "base_dirs.hpp"

namespace device_identity::unix {
namespace {

constexpr std::size_t kSeedBytes = crypto_sign_SEEDBYTES;  // 32: the file holds the seed only

std::string errno_text() {
    return std::strerror(errno);
}

// The secret seed lives only in this buffer and is wiped when it goes. One byte more than a
// seed lets a read tell a longer file from an exact one.
struct Seed {
    unsigned char bytes[kSeedBytes + 1];
    Seed() { sodium_memzero(bytes, sizeof bytes); }
    ~Seed() { sodium_memzero(bytes, sizeof bytes); }
    Seed(const Seed&) = delete;
    Seed& operator=(const Seed&) = delete;
};

std::string trim(std::string text) {
    const char* blank = " \t\r\n";
    auto first = text.find_first_not_of(blank);
    if (first == std::string::npos) return {};
    auto last = text.find_last_not_of(blank);
    return text.substr(first, last - first + 1);
}

std::string device_name() {
    std::ifstream file("/etc/hostname");
    std::string line;
    if (file && std::getline(file, line)) {
        line = trim(line);
        if (!line.empty()) return line;
    }
    char buffer[256] = {};
    if (gethostname(buffer, sizeof buffer - 1) == 0 && buffer[0] != '\0') return buffer;
    return "localhost";
}

// Reads an existing key file. Refuses links, files of another user and files that group or
// others may read, the way ssh treats private keys: a key that may have leaked is not trusted.
base::Result<bool> read_seed(const std::filesystem::path& path, Seed& seed) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return false;
        return base::error("device key " + path.string() + ": " + errno_text());
    }
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        std::string why = errno_text();
        ::close(fd);
        return base::error("device key " + path.string() + ": " + why);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return base::error("device key " + path.string() + " is not a regular file");
    }
    if (info.st_uid != geteuid()) {
        ::close(fd);
        return base::error("device key " + path.string() + " belongs to another user");
    }
    if ((info.st_mode & 077) != 0) {
        ::close(fd);
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        return base::error("device key " + path.string() + " is accessible by other users (mode " +
                           mode + "); run chmod 600 on it");
    }
    auto got = base::read_full(fd, seed.bytes);
    std::string why = got ? "" : errno_text();
    ::close(fd);
    if (!got) return base::error("device key " + path.string() + ": " + why);
    if (*got != kSeedBytes) {
        return base::error("device key " + path.string() + " is damaged (expected " +
                           std::to_string(kSeedBytes) + " bytes)");
    }
    return true;
}

// Writes a fresh seed under a temporary name and links it into place, so that a reader never
// sees a half-written key and two processes starting at once agree on one key (the first wins).
base::Result<void> create_seed(const std::filesystem::path& path) {
    std::error_code ec;
    auto dir = path.parent_path();
    if (!dir.empty()) {
        std::filesystem::create_directories(dir, ec);
        if (ec) return base::error("cannot create " + dir.string() + ": " + ec.message());
    }
    Seed seed;
    randombytes_buf(seed.bytes, kSeedBytes);
    auto written = base::write_file_atomic(path, {seed.bytes, kSeedBytes},
                                           {.temp = {}, .keep_existing = true});
    if (!written.ok()) return base::error("device key: " + written.message());
    if (!dir.empty()) (void)base::sync_directory(dir);
    return base::ok();
}

}  // namespace

base::Result<void> read_or_create(const std::filesystem::path& key_file, Seed& seed) {
    if (sodium_init() < 0) return base::error("libsodium failed to initialise");
    TRY_ASSIGN(bool found, read_seed(key_file, seed));
    if (!found) {
        TRY(create_seed(key_file));
        TRY_ASSIGN(bool created, read_seed(key_file, seed));
        if (!created) return base::error("device key " + key_file.string() + " vanished");
    }
    return base::ok();
}

base::Result<DeviceIdentity> load_from(const std::filesystem::path& key_file) {
    Seed seed;
    TRY(read_or_create(key_file, seed));
    DeviceIdentity identity;
    unsigned char secret[crypto_sign_SECRETKEYBYTES];
    crypto_sign_seed_keypair(identity.public_key.data(), secret, seed.bytes);
    sodium_memzero(secret, sizeof secret);
    identity.device_name = device_name();
    return identity;
}

base::Result<std::filesystem::path> default_key_file() {
    auto dir = base_dirs::data_dir();
    if (!dir)
        return base::error(
            "no data directory: neither XDG_DATA_HOME nor a home directory is known");
    // Kept under the platform's own folder rather than loose in the data directory.
    return *dir / "pelk" / "device-key";
}

base::Result<DeviceIdentity> load() {
    TRY_ASSIGN(auto file, default_key_file());
    return load_from(file);
}

base::Result<Signer> open_signer() {
    TRY_ASSIGN(auto file, default_key_file());
    return open_signer_from(file);
}

}  // namespace device_identity::unix

namespace device_identity {

struct Signer::Secret {
    unsigned char* key = nullptr;  // libsodium's 64-byte secret key, in guarded memory
    ~Secret() {
        if (key) sodium_free(key);
    }
};

Signer::~Signer() = default;
Signer::Signer(Signer&&) noexcept = default;
Signer& Signer::operator=(Signer&&) noexcept = default;

Signature Signer::sign(std::span<const std::uint8_t> message) const {
    Signature out{};
    crypto_sign_detached(out.data(), nullptr, message.data(), message.size(), secret_->key);
    return out;
}

base::Result<Signer> open_signer_from(const std::filesystem::path& key_file) {
    unix::Seed seed;
    TRY(unix::read_or_create(key_file, seed));
    auto secret = std::make_unique<Signer::Secret>();
    secret->key = static_cast<unsigned char*>(sodium_malloc(crypto_sign_SECRETKEYBYTES));
    if (!secret->key) return base::error("cannot allocate guarded memory for the device key");
    Signer signer;
    crypto_sign_seed_keypair(signer.public_key_.data(), secret->key, seed.bytes);
    sodium_mprotect_readonly(secret->key);
    signer.secret_ = std::move(secret);
    return signer;
}

bool verify(const std::array<std::uint8_t, 32>& public_key, std::span<const std::uint8_t> message,
            const Signature& signature) {
    if (sodium_init() < 0) return false;
    return crypto_sign_verify_detached(signature.data(), message.data(), message.size(),
                                       public_key.data()) == 0;
}

}  // namespace device_identity
