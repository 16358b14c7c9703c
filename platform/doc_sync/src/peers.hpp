#pragma once
// The paired peers of this device, kept in "peers.json" in the data directory (mode 0600):
// each peer's key, name, last addresses, when it was last seen and the heads both sides last
// agreed on; also the port this device listened on, to keep it across restarts.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "p2p/address_record.hpp"
#include "wire.hpp"

namespace doc_sync {

struct PeerRecord {
    wire::Key key{};
    std::string name;
    std::vector<std::string> addrs;
    std::int64_t last_seen = 0;  // unix seconds, 0 for never
    std::vector<crdt::ChangeHash> shared_heads;
    bool operator==(const PeerRecord&) const = default;
};

struct PeersFile {
    std::uint16_t port = 0;
    std::vector<PeerRecord> peers;
    bool operator==(const PeersFile&) const = default;
};

// A missing file is an empty list; a damaged one is an error naming the file.
base::Result<PeersFile> read_peers(const std::filesystem::path& path);
base::Result<void> write_peers(const std::filesystem::path& path, const PeersFile& peers);

}  // namespace doc_sync
