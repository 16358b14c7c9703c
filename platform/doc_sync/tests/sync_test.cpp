// Two sync services in one process, each with its own data directory and device key, on
// 127.0.0.1.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "base/hex.hpp"
#include "device_identity.hpp"
#include "doc_sync/service.hpp"
#include "wire.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A missing key, an object and a scalar that is not a string all give an empty string, so callers
// cannot tell these apart from stored empty text.
std::string text_at(crdt::Document& doc, const std::string& key) {
    auto v = doc.get(crdt::ROOT, key);
    if (!v) return {};
    auto* s = std::get_if<crdt::Scalar>(&*v);
    auto* t = s ? std::get_if<std::string>(s) : nullptr;
    return t ? *t : std::string();
}

// Commits on each call, so that one write makes one change; tests below count changes on that
// basis.
void write(crdt::Document& doc, const std::string& key, const std::string& value) {
    (void)doc.put(crdt::ROOT, key, value);
    doc.commit();
}

// Members live under "members", keyed by the hex key; blobs referred to under "blobs".
doc_sync::SyncHooks test_hooks() {
    doc_sync::SyncHooks h;
    // Only the presence of the key counts; the name that admit stores as its value is not looked
    // at.
    h.is_member = [](crdt::Document& doc, const doc_sync::PublicKey& key) {
        auto m = doc.get(crdt::ROOT, "members");
        auto* obj = m ? std::get_if<crdt::Object>(&*m) : nullptr;
        return obj && doc.get(obj->id, base::hex_lower(key)).has_value();
    };
    h.admit = [](crdt::Document& doc, const doc_sync::PublicKey& key, const std::string& name) {
        auto m = doc.put_object(crdt::ROOT, "members", crdt::ObjType::Map);
        if (m.ok()) (void)doc.put(*m, base::hex_lower(key), name);
        doc.commit();
    };
    // Gives at most one key: the string stored under "blob" at the root.
    h.blob_references = [](crdt::Document& doc) {
        std::vector<std::string> keys;
        auto b = text_at(doc, "blob");
        if (!b.empty()) keys.push_back(b);
        return keys;
    };
    return h;
}

// One device: its directory, document store, blob store and sync service. The store and the
// service can be dropped and made again separately, which is how tests play a restart; the
// directory with the device key and the document stays.
struct Runtime {
    fs::path dir;
    std::string name;
    std::unique_ptr<pelk_ui::persist::DocStore> store;
    std::shared_ptr<vesk::blobstore::FsBlobStore> blobs;
    std::unique_ptr<doc_sync::SyncService> sync;

    // dir is declared before name and so is initialised first, which is why n can still be read
    // for the path before it is moved from.
    Runtime(const fs::path& root, std::string n) : dir(root / n), name(std::move(n)) {
        fs::create_directories(dir / "xdg");
        blobs = std::make_shared<vesk::blobstore::FsBlobStore>(
            dir / "xdg" / "blobs", 1 << 25, 1 << 28, 8192, 16384,
            std::make_shared<vesk::blobstore::Index>());
        open_store();
        start();
    }
    // The ASSERT macros return from the enclosing function, so they need a void one and cannot
    // stand in the constructor. A failure here ends this helper, not the test that called it.
    void open_store() {
        auto s = pelk_ui::persist::open_migrating({}, {}, dir / "workspace.doc");
        ASSERT_TRUE(s.ok()) << s.message();
        store = std::move(s).value();
    }
    void start() {
        doc_sync::SyncOptions o;
        o.data_dir = dir;
        // The key lies inside the Runtime's own directory, so a second start speaks with the same
        // device key.
        o.key_file = dir / "xdg" / "pelk" / "device-key";
        o.device_name = name;
        o.endpoint.bind_address = "127.0.0.1";
        o.endpoint.advertise_loopback_only = true;
        o.first_redial = 50ms;
        o.hooks = test_hooks();
        o.blobs = blobs;
        auto s = doc_sync::SyncService::start(o);
        ASSERT_TRUE(s.ok()) << s.message();
        sync = std::move(s).value();
    }
    crdt::Document& doc() { return store->doc(); }
    // Does nothing once the service has been reset, so a stopped device can still be turned. The
    // document is handed over on each turn because the service does not own it.
    void turn() {
        if (sync) sync->turn(doc(), store.get());
    }
};

// A call to `to` under the device key of `from`, from an endpoint of its own (so from a new
// address), keeping what comes back.
struct CallAs {
    std::shared_ptr<device_identity::Signer> signer;
    std::shared_ptr<p2p::Endpoint> endpoint;
    std::shared_ptr<std::string> got = std::make_shared<std::string>();
    std::shared_ptr<p2p::OutgoingStream> out;

    CallAs(const Runtime& from, const doc_sync::SyncService& to) {
        // Opens the same key file that the device's service uses, so the other side sees the call
        // as coming from that device.
        signer = std::make_shared<device_identity::Signer>(
            std::move(device_identity::open_signer_from(from.dir / "xdg" / "pelk" / "device-key"))
                .value());
        p2p::EndpointKey key;
        key.id.key = signer->public_key();
        // The lambda shares ownership of the signer, so the key stays usable for as long as the
        // endpoint may sign.
        key.sign = [s = signer](std::span<const uint8_t> msg) { return s->sign(msg); };
        p2p::EndpointOptions eo;
        eo.bind_address = "127.0.0.1";
        eo.advertise_loopback_only = true;
        endpoint = std::move(p2p::Endpoint::bind_with_key(eo, {}, key)).value();
        // The receiver is given away to the stream, so it collects into a string shared with
        // CallAs, which the test can read whatever becomes of the receiver.
        struct Sink : p2p::StreamReceiver {
            std::shared_ptr<std::string> got;
            bool on_data(std::span<const uint8_t> bytes) override {
                got->append(bytes.begin(), bytes.end());
                return true;
            }
            void on_end(bool) override {}
        };
        auto sink = std::make_unique<Sink>();
        sink->got = got;
        out = endpoint->open_duplex(to.address_record(), doc_sync::kAlpn, std::move(sink));
    }
};

struct docsync_Pair : ::testing::Test {
    fs::path root;
    void SetUp() override {
        // Process id and test name together keep tests that run at the same time out of each
        // other's files. Leftovers of an earlier run with the same id are removed before the test
        // starts.
        root = fs::temp_directory_path() /
               ("doc-sync-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
    }
    void TearDown() override { fs::remove_all(root); }

    // Turns each given device about once a millisecond until the condition holds or the limit
    // passes. The condition is asked once more at the end, so that a change made in the last round
    // still counts. Only the devices listed are turned; a test leaves one out to keep it still.
    static bool pump(std::initializer_list<Runtime*> rts, const std::function<bool()>& cond,
                     std::chrono::milliseconds limit = 20s) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            for (auto* r : rts) r->turn();
            if (cond()) return true;
            std::this_thread::sleep_for(1ms);
        }
        return cond();
    }

    // Pairs b with a; the answer of the join.
    static std::string pair(Runtime& a, Runtime& b, const std::string& ticket) {
        // Stays empty if no answer comes within pump's limit, so a caller comparing with "ok"
        // fails rather than hangs.
        std::string answer;
        b.sync->join(ticket, [&](std::string s) { answer = std::move(s); });
        pump({&a, &b}, [&] { return !answer.empty(); });
        return answer;
    }
};

}  // namespace

// Checks that joining replaces the joiner's document, keeps a backup of the old one and lets later
// writes travel in both directions.
TEST_F(docsync_Pair, AJoinerTakesTheInvitersDocumentAndMessagesGoBothWays) {
    Runtime a(root, "a"), b(root, "b");
    write(a.doc(), "hello", "from a");
    write(b.doc(), "old", "b's own");
    ASSERT_EQ(pair(a, b, a.sync->invite()), "ok");
    EXPECT_EQ(text_at(b.doc(), "hello"), "from a");
    EXPECT_EQ(text_at(b.doc(), "old"), "") << "the joiner's earlier document is replaced";
    bool backup = false;
    for (auto& e : fs::directory_iterator(b.dir))
        backup |= e.path().filename().string().find(".before-join-") != std::string::npos;
    EXPECT_TRUE(backup);
    // The peer list may be read and written by its owner alone; group and others must have no
    // access bits.
    EXPECT_EQ((fs::status(a.dir / "peers.json").permissions() & fs::perms::all),
              fs::perms::owner_read | fs::perms::owner_write);

    write(a.doc(), "m1", "a to b");
    ASSERT_TRUE(pump({&a, &b}, [&] { return text_at(b.doc(), "m1") == "a to b"; }));
    write(b.doc(), "m2", "b to a");
    ASSERT_TRUE(pump({&a, &b}, [&] { return text_at(a.doc(), "m2") == "b to a"; }));
    ASSERT_EQ(a.sync->peers().size(), 1u);
    EXPECT_EQ(a.sync->peers()[0].name, "b");
    EXPECT_TRUE(a.sync->peers()[0].connected);
}

// Both devices write to the same key before either takes its turn, so each round holds a real
// conflict as well as edits to separate keys.
TEST_F(docsync_Pair, ConcurrentEditsConvergeToEqualDocumentsAndHeads) {
    Runtime a(root, "a"), b(root, "b");
    ASSERT_EQ(pair(a, b, a.sync->invite()), "ok");
    for (int i = 0; i < 20; ++i) {
        write(a.doc(), "same", "a" + std::to_string(i));
        write(b.doc(), "same", "b" + std::to_string(i));
        write(a.doc(), "a" + std::to_string(i), "x");
        write(b.doc(), "b" + std::to_string(i), "y");
        a.turn();
        b.turn();
    }
    // Equal heads mean that both hold the same changes. The checks after it show that the same
    // changes also give the same winner and the same keys.
    ASSERT_TRUE(pump({&a, &b}, [&] { return a.doc().heads() == b.doc().heads(); }));
    EXPECT_EQ(text_at(a.doc(), "same"), text_at(b.doc(), "same"));
    EXPECT_EQ(a.doc().keys(crdt::ROOT), b.doc().keys(crdt::ROOT));
}

TEST_F(docsync_Pair, APeerAwayCatchesUpWithOnlyWhatItMissedAndRestartsKeepThePairing) {
    Runtime a(root, "a"), b(root, "b");
    ASSERT_EQ(pair(a, b, a.sync->invite()), "ok");
    ASSERT_TRUE(pump({&a, &b}, [&] { return a.doc().heads() == b.doc().heads(); }));
    // Only the service stops; b's document stays open until its store is reset further down, so
    // that the later start reads it from disk again.
    b.sync.reset();
    ASSERT_TRUE(pump({&a}, [&] { return !a.sync->peers()[0].connected; }));
    // Taken after a has noticed that b is gone, so the difference at the end covers only the
    // catching up: 1000 missed changes and room for 10 more.
    auto sent_before = a.sync->stats().changes_sent;
    for (int i = 0; i < 1000; ++i) write(a.doc(), "m" + std::to_string(i), "while b was away");
    a.turn();
    // The old store is let go before the file is opened again, so two stores never have it open at
    // once.
    b.store.reset();
    b.open_store();
    b.start();
    ASSERT_TRUE(pump(
        {&a, &b}, [&] { return a.doc().heads() == b.doc().heads(); }, 60s));
    EXPECT_EQ(text_at(b.doc(), "m999"), "while b was away");
    // Not a full copy: the thousand changes and at most a handful more.
    EXPECT_LE(a.sync->stats().changes_sent - sent_before, 1010u);
}

TEST_F(docsync_Pair, StrangersAndBadTicketsAreRefusedAndChangeNothing) {
    Runtime a(root, "a"), b(root, "b");
    write(b.doc(), "mine", "kept");
    auto ticket = a.sync->invite();
    std::string tampered = ticket;
    // Puts in 'A', or 'B' where an 'A' already stands, so the character is sure to differ from the
    // one it replaces.
    tampered[tampered.size() / 2] = tampered[tampered.size() / 2] == 'A' ? 'B' : 'A';
    struct Row {
        const char* name;
        std::string ticket;
        std::string expect;  // part of the answer
    };
    // Uses up the ticket, which the first row below then offers a second time.
    ASSERT_EQ(pair(a, b, ticket), "ok");
    Runtime c(root, "c");
    write(c.doc(), "mine", "kept");
    std::vector<Row> rows = {
        {"a ticket used twice", ticket, "refused"},
        {"a tampered ticket", tampered, ""},
        {"not a ticket", "pelk-invite:nonsense", "not an invitation"},
    };
    // Read after b has been paired, so that what its admission wrote is part of the state that
    // must not change.
    auto a_heads = a.doc().heads();
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto answer = pair(a, c, row.ticket);
        EXPECT_NE(answer, "ok");
        EXPECT_NE(answer.find(row.expect), std::string::npos) << answer;
        EXPECT_EQ(text_at(c.doc(), "mine"), "kept");
        EXPECT_EQ(a.doc().heads(), a_heads);
    }
    // The one peer is b; none of the failed attempts may have added c.
    EXPECT_EQ(a.sync->peers().size(), 1u);
}

TEST_F(docsync_Pair, AnExpiredTicketIsRefusedByTheInviter) {
    Runtime a(root, "a"), b(root, "b");
    // The first service must be gone before another one starts on the same directory and key.
    a.sync.reset();
    // Restarted with invitations that last no time at all.
    doc_sync::SyncOptions o;
    o.data_dir = a.dir;
    o.key_file = a.dir / "xdg" / "pelk" / "device-key";
    o.endpoint.bind_address = "127.0.0.1";
    o.endpoint.advertise_loopback_only = true;
    // A negative lifetime makes the ticket stale from the start, so the test needs no waiting.
    o.invite_lifetime = std::chrono::seconds(-5);
    a.sync = std::move(doc_sync::SyncService::start(o)).value();
    auto answer = pair(a, b, a.sync->invite());
    EXPECT_NE(answer.find("expired"), std::string::npos) << answer;
}

// Sends a hand-made message of two changes under b's own key, the first signed properly and the
// second not, to show that the good one is not merged either.
TEST_F(docsync_Pair, ABadlySignedChangeIsRefusedWhole) {
    Runtime a(root, "a"), b(root, "b");
    ASSERT_EQ(pair(a, b, a.sync->invite()), "ok");
    ASSERT_TRUE(pump({&a, &b}, [&] { return a.doc().heads() == b.doc().heads(); }));
    b.sync.reset();
    // One session per peer: until a has seen b's session end, it may keep that one and close
    // the new connection below, which then never delivers.
    ASSERT_TRUE(pump({&a}, [&] {
        auto peers = a.sync->peers();
        return peers.size() == 1 && !peers[0].connected;
    }));
    // b's own key speaks, but the second of two changes carries a broken signature.
    write(b.doc(), "good", "1");
    write(b.doc(), "bad", "2");
    auto signer =
        std::move(device_identity::open_signer_from(b.dir / "xdg" / "pelk" / "device-key")).value();
    doc_sync::wire::Changes m;
    // Both documents were equal before b's two writes, so the changes a lacks are exactly those
    // two. The ASSERT after the loop confirms it before index 1 is used.
    for (auto& bytes : b.doc().changes_since(a.doc().heads())) {
        auto hash = crdt::inspect_change(bytes)->hash;
        m.changes.push_back(
            {signer.public_key(), signer.sign(doc_sync::wire::signed_message(hash)), bytes});
    }
    ASSERT_EQ(m.changes.size(), 2u);
    // One flipped bit spoils the second signature while author, hash and change bytes stay right,
    // so the signature is the only ground for refusal.
    m.changes[1].signature[0] ^= 1;
    CallAs call(b, *a.sync);
    auto heads_before = a.doc().heads();
    call.out->offer(doc_sync::wire::encode(m));
    // Waits for the refusal to be counted, which proves that the message arrived. Without this,
    // unchanged heads could simply mean that nothing had come yet.
    ASSERT_TRUE(pump({&a}, [&] { return a.sync->stats().refused > 0; }));
    EXPECT_EQ(a.doc().heads(), heads_before);
    EXPECT_EQ(text_at(a.doc(), "good"), "") << "nothing of a refused message is merged";
}

TEST_F(docsync_Pair, ADialOfOursStillWithoutAConnectionYieldsToThePeersOwnCall) {
    // Which key is smaller is not known beforehand, so the roles are given out by comparing the
    // keys: from here on, a refers to the device with the smaller one, whatever its directory is
    // called.
    Runtime x(root, "a"), y(root, "b");
    // The smaller key's dial wins a tie, so the smaller key is the one left dialling.
    bool x_smaller = x.sync->id().key < y.sync->id().key;
    Runtime& a = x_smaller ? x : y;
    Runtime& b = x_smaller ? y : x;
    ASSERT_EQ(pair(a, b, a.sync->invite()), "ok");
    ASSERT_TRUE(pump({&a, &b}, [&] { return a.doc().heads() == b.doc().heads(); }));
    // b goes away; a dials b's old address, where nobody answers, for as long as a handshake
    // may take.
    b.sync.reset();
    ASSERT_TRUE(pump({&a}, [&] {
        auto peers = a.sync->peers();
        return peers.size() == 1 && !peers[0].connected;
    }));
    // The condition never holds, so this just runs a for 300 ms, giving it time to begin a dial of
    // its own. The result is false by design and is ignored.
    pump(
        {&a}, [] { return false; }, 300ms);

    // b calls back from a new address: a answers on that call.
    CallAs call(b, *a.sync);
    // Ends on either outcome, an answer or a closed call, so a failure shows at once; the next
    // line tells which of them it was.
    EXPECT_TRUE(pump({&a}, [&] { return !call.got->empty() || call.out->is_closed(); }));
    EXPECT_FALSE(call.got->empty()) << "a closed the call: " << call.out->failure();
}

TEST_F(docsync_Pair, APictureThatAMessageRefersToArrivesFromThePeer) {
    Runtime a(root, "a"), b(root, "b");
    ASSERT_EQ(pair(a, b, a.sync->invite()), "ok");
    std::vector<std::uint8_t> picture(5000);
    // The factor 31 is odd, so the low byte takes all 256 values before it repeats; index 9, for
    // example, gives 279 and is stored as 23.
    for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<std::uint8_t>(i * 31);
    auto key = a.blobs->put(picture);
    ASSERT_TRUE(key.ok());
    // The document carries only the key. The blob_references hook reports it, and b must then
    // fetch the bytes themselves from a.
    write(a.doc(), "blob", *key);
    ASSERT_TRUE(pump({&a, &b}, [&] { return b.blobs->has(*key); }));
    EXPECT_EQ(*b.blobs->get(*key), picture);
}

// Runs the joiner in a process of its own, so that it can be killed with no chance to flush or
// shut down.
TEST_F(docsync_Pair, AKilledPeerLosesNothingItAcknowledged) {
    fs::create_directories(root);
    int to_child[2], to_parent[2];
    ASSERT_EQ(::pipe(to_child), 0);
    ASSERT_EQ(::pipe(to_parent), 0);
    // Forks before either Runtime exists, so the child starts with no copy of a running service.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The joiner: syncs until killed.
        Runtime b(root, "b");
        std::string ticket(4096, '\0');
        // Blocks until the parent has made the ticket and written it to the pipe.
        auto n = ::read(to_child[0], ticket.data(), ticket.size());
        ticket.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        bool joined = false;
        b.sync->join(ticket, [&](std::string s) {
            joined = s == "ok";
            (void)!::write(to_parent[1], "j", 1);
        });
        // Never leaves this loop, so the child does not run on into the parent's half of the test;
        // SIGKILL ends it.
        for (;;) {
            b.turn();
            std::this_thread::sleep_for(1ms);
        }
    }
    Runtime a(root, "a");
    auto ticket = a.sync->invite();
    ASSERT_EQ(::write(to_child[1], ticket.data(), ticket.size()),
              static_cast<ssize_t>(ticket.size()));
    ASSERT_TRUE(
        pump({&a}, [&] { return a.sync->peers().size() == 1 && a.sync->peers()[0].connected; }));
    // Writes keep coming while the peer is killed; what it answered with heads was flushed first.
    int i = 0;
    for (; i < 300; ++i) {
        write(a.doc(), "m" + std::to_string(i), "x");
        a.turn();
    }
    // Holds once b has answered for the first 300 writes, m0 to m299. The heads read next are
    // therefore the state that b must still have after the kill.
    ASSERT_TRUE(pump({&a}, [&] { return a.sync->in_sync_with_all(a.doc()); }));
    auto acknowledged = a.doc().heads();
    // Another 2700 writes with a turn at every fiftieth, 54 turns in all. Nothing waits for b to
    // confirm them, so the kill can fall in the middle of its work, and the test asks nothing
    // about them.
    for (; i < 3000; ++i) {
        write(a.doc(), "m" + std::to_string(i), "x");
        if (i % 50 == 0) a.turn();
    }
    ::kill(child, SIGKILL);
    // Waiting for the child makes sure that it is really gone before its document file is opened
    // here.
    int status = 0;
    ::waitpid(child, &status, 0);
    a.sync.reset();
    auto reopened = pelk_ui::persist::open_migrating({}, {}, root / "b" / "workspace.doc");
    ASSERT_TRUE(reopened.ok()) << reopened.message();
    // A change refers back to the ones before it, so finding each acknowledged head also speaks
    // for the history below it; m299 checks the last confirmed value itself.
    for (auto& h : acknowledged) EXPECT_TRUE((*reopened)->doc().has_change(h));
    EXPECT_EQ(text_at((*reopened)->doc(), "m299"), "x");
}

// This device's own signatures are not synced: a crash that loses the end of the signature
// file loses nothing, since the changes left unsigned are signed again, to the same bytes.
TEST_F(docsync_Pair, AnOwnChangeWhoseSignatureACrashLostIsSignedAgainAndReachesThePeer) {
    Runtime a(root, "a"), b(root, "b");
    ASSERT_EQ(pair(a, b, a.sync->invite()), "ok");
    ASSERT_TRUE(pump({&a, &b}, [&] { return a.doc().heads() == b.doc().heads(); }));
    // With b stopped, the new change cannot reach it before its signature is lost.
    b.sync.reset();
    auto signatures = a.dir / "doc-signatures";
    auto kept = fs::file_size(signatures);
    write(a.doc(), "late", "signed again");
    a.turn();
    // Proves that the turn wrote a record; otherwise the cut below would remove nothing and the
    // test would pass without testing anything.
    ASSERT_GT(fs::file_size(signatures), kept);
    // Service and store are both closed before the file is shortened, so the restart has to work
    // from what is on disk.
    a.sync.reset();
    a.store.reset();
    // Back to the old length: the record for "late" is gone, while the document still holds the
    // change.
    fs::resize_file(signatures, kept);
    a.open_store();
    a.start();
    b.start();
    ASSERT_TRUE(pump({&a, &b}, [&] { return text_at(b.doc(), "late") == "signed again"; }));
    EXPECT_EQ(fs::file_size(signatures), kept + 128) << "one record, the same as before";
}
