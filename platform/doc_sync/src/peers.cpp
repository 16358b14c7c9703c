/*
 * Loads and saves the JSON file of paired peers, with keys and change hashes as lowercase hex.
 * read_peers fills a fresh PeersFile and returns it only if the whole text holds up, so a caller
 * gets the full list or an error, not half of one. write_peers produces the field names that
 * read_peers looks up, so the two must change together.
 */
#include "peers.hpp"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base/file_io.hpp"
#include "base/hex.hpp"

namespace doc_sync {
namespace {

// Takes exactly 2 * N lowercase digits; uppercase is rejected. For "a3" v goes to 10, then 10 * 16
// + 3 = 163. On false, out may be partly written.
template <std::size_t N>
bool from_hex(const std::string& text, std::array<std::uint8_t, N>& out) {
    if (text.size() != 2 * N) return false;
    for (std::size_t i = 0; i < N; ++i) {
        unsigned v = 0;
        for (int j = 0; j < 2; ++j) {
            char c = text[2 * i + j];
            unsigned d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : 16;
            if (d > 15) return false;
            v = v * 16 + d;
        }
        out[i] = static_cast<std::uint8_t>(v);
    }
    return true;
}

}  // namespace

base::Result<PeersFile> read_peers(const std::filesystem::path& path) {
    PeersFile file;
    std::ifstream in(path);
    if (!in) return file;
    std::stringstream text;
    text << in.rdbuf();
    auto damaged = [&] { return base::error("the peers file " + path.string() + " is damaged"); };
    try {
        auto j = nlohmann::json::parse(text.str());
        if (!j.is_object()) return damaged();
        file.port = j.value("port", std::uint16_t{0});
        for (auto& p : j.value("peers", nlohmann::json::array())) {
            PeerRecord r;
            // The key is the one required field: at() throws without it, and the catch below
            // reports the file as damaged.
            if (!from_hex(p.at("key").get<std::string>(), r.key)) return damaged();
            r.name = p.value("name", "");
            r.addrs = p.value("addrs", std::vector<std::string>{});
            r.last_seen = p.value("last_seen", std::int64_t{0});
            for (auto& h : p.value("shared_heads", std::vector<std::string>{})) {
                crdt::ChangeHash hash;
                if (!from_hex(h, hash)) return damaged();
                r.shared_heads.push_back(hash);
            }
            file.peers.push_back(std::move(r));
        }
    } catch (const nlohmann::json::exception&) {
        return damaged();
    }
    return file;
}

base::Result<void> write_peers(const std::filesystem::path& path, const PeersFile& file) {
    nlohmann::json peers = nlohmann::json::array();
    for (auto& p : file.peers) {
        nlohmann::json heads = nlohmann::json::array();
        for (auto& h : p.shared_heads) heads.push_back(base::hex_lower(h));
        peers.push_back({{"key", base::hex_lower(p.key)},
                         {"name", p.name},
                         {"addrs", p.addrs},
                         {"last_seen", p.last_seen},
                         {"shared_heads", heads}});
    }
    nlohmann::json j = {{"port", file.port}, {"peers", peers}};
    // With replace, a name that is not valid UTF-8 is written with substitute characters; the
    // default handler would throw.
    std::string text = j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    // write_file_atomic writes mode 0600: the file names who this device trusts.
    TRY(base::write_file_atomic(path,
                                {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}));
    // Syncing the directory makes the new file's entry last through a power cut too.
    return base::sync_directory(path.parent_path());
}

}  // namespace doc_sync
