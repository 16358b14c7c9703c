#pragma once
// Carries the workspace document, and the blobs it refers to, between paired devices over a
// QUIC endpoint named by the device key, under the protocol "pelk-doc-sync/0".
//
// Each side says which heads it has; the other sends the signed changes it lacks, in bounded
// messages, until both heads agree. Received changes are checked (signature, author), merged
// into the document and flushed before the receiver answers with its new heads. Everything
// that touches the document runs in turn(), on the thread that owns the document; the network
// thread only cuts frames and queues them.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "crdt/document.hpp"
#include "p2p/endpoint.hpp"
#include "pelk_ui/persist.hpp"
#include "vesk/blobstore.hpp"

namespace doc_sync {

inline constexpr const char* kAlpn = "pelk-doc-sync/0";

using PublicKey = std::array<std::uint8_t, 32>;

// What the application knows that the service does not: all optional.
struct SyncHooks {
    // Whether a change by `author` may be accepted from a peer that relays it (its key belongs
    // to a member of the document). Without it only the sending peer's own changes are.
    std::function<bool(crdt::Document&, const PublicKey& author)> is_member;
    // Records a newly paired device as a member (the inviter runs it before handing over
    // its document).
    std::function<void(crdt::Document&, const PublicKey& key, const std::string& name)> admit;
    // Blob keys the document refers to.
    std::function<std::vector<std::string>(crdt::Document&)> blob_references;
};

struct SyncOptions {
    std::filesystem::path data_dir;  // peers.json, doc-signatures, backups
    std::filesystem::path key_file;  // the device key; empty: the default one
    std::string device_name;
    p2p::EndpointOptions endpoint;  // endpoint.port: tried first, then the port kept from before
    std::function<void()> wake;     // called from the network thread when turn() has work
    std::chrono::milliseconds first_redial{500};
    std::chrono::milliseconds longest_redial{60000};
    std::chrono::seconds invite_lifetime{600};
    SyncHooks hooks;
    // Where blobs are looked up and stored; null: the process-wide store.
    std::shared_ptr<vesk::blobstore::BlobStore> blobs;
};

struct PeerStatus {
    std::string key;  // 64 hex digits
    std::string name;
    std::int64_t last_seen = 0;
    bool connected = false;
};

struct SyncStats {
    std::uint64_t changes_sent = 0;
    std::uint64_t changes_received = 0;
    std::uint64_t bytes_sent = 0;  // frames written, on the wire before QUIC framing
    std::uint64_t refused = 0;     // messages refused whole
    std::uint64_t blobs_received = 0;
};

class SyncService {
  public:
    static base::Result<std::unique_ptr<SyncService>> start(SyncOptions options);
    ~SyncService();
    SyncService(const SyncService&) = delete;
    SyncService& operator=(const SyncService&) = delete;

    // Does all pending work against the document: merges received changes (flushing `store`
    // first when it is given), answers peers, sends local changes, redials. Cheap when idle.
    void turn(crdt::Document& doc, pelk_ui::persist::DocStore* store);

    // A one-line ticket for one join within the invite lifetime.
    std::string invite();
    // Pairs with the ticket's inviter and takes its document (the current one is kept as a
    // backup file in the data directory); `done` gets "ok" once the first sync completed, else
    // the error. Called back from turn().
    void join(const std::string& ticket, std::function<void(std::string)> done);
    std::vector<PeerStatus> peers() const;

    const p2p::EndpointId& id() const;
    p2p::AddressRecord address_record() const;
    SyncStats stats() const;
    // True while every connected peer's last heads equal ours.
    bool in_sync_with_all(crdt::Document& doc);

    struct Impl;

  private:
    explicit SyncService(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The service the runtime's window loop runs, for the application's command hooks (UI thread);
// null when none runs.
SyncService* running_service();
void set_running_service(SyncService* service);

// The backup name of the document a join replaced.
std::filesystem::path backup_path(const std::filesystem::path& document, std::int64_t unix_seconds);

}  // namespace doc_sync
