// Frames of the sync protocol: what a peer sends is bounded before anything is allocated.
#include <gtest/gtest.h>

#include "ticket.hpp"
#include "wire.hpp"

using namespace doc_sync;

TEST(docsync_Wire, FramesAreCutFromAStreamHoweverItArrives) {
    auto a = wire::encode(wire::Heads{{crdt::ChangeHash{1}, crdt::ChangeHash{2}}});
    auto b = wire::encode(wire::Refused{"no"});
    wire::Bytes stream = a;
    stream.insert(stream.end(), b.begin(), b.end());
    wire::FrameReader reader(wire::kMaxPeerFrame);
    std::vector<wire::Bytes> frames;
    // Feeding one byte at a time makes the reader keep partial headers and bodies between calls;
    // each feed must succeed even when no frame is complete yet.
    for (auto byte : stream) ASSERT_TRUE(reader.feed({&byte, 1}, frames));
    ASSERT_EQ(frames.size(), 2u);
    // The reader has already dropped the four length bytes, so only the one byte before the body
    // is skipped here.
    auto heads = wire::decode_heads({frames[0].data() + 1, frames[0].size() - 1});
    ASSERT_TRUE(heads.ok());
    EXPECT_EQ(heads->heads.size(), 2u);
    EXPECT_EQ(wire::decode_refused({frames[1].data() + 1, frames[1].size() - 1})->reason, "no");
}

TEST(docsync_Wire, LyingSizesAndCountsAreRefused) {
    struct Row {
        const char* name;
        std::function<bool()> refused;
    };
    // Straight from encode a frame still has its length, so five bytes go: four of length and one
    // before the body. Rows capture this lambda by reference, so it must outlive them.
    auto body = [](wire::Bytes frame) { return wire::Bytes(frame.begin() + 5, frame.end()); };
    std::vector<Row> rows = {
        {"a frame longer than the stranger limit",
         [] {
             wire::FrameReader r(wire::kMaxStrangerFrame);
             std::vector<wire::Bytes> out;
             // Only the length is fed, with no body, so the refusal must come from the claimed
             // size alone, over 268 million in either byte order.
             std::uint8_t header[4] = {0xff, 0xff, 0xff, 0x0f};
             return !r.feed(header, out);
         }},
        {"too many heads",
         [] {
             wire::Bytes b = {0xff, 0xff};
             return !wire::decode_heads(b).ok();
         }},
        {"a change whose length runs past the frame",
         [&] {
             wire::Changes c;
             c.changes.push_back({{}, {}, {1, 2, 3}});
             auto bytes = body(wire::encode(c));
             // Index 98 lies past the two count bytes and 96 bytes of fixed fields. The claim
             // becomes at least 255 while three bytes of data follow.
             bytes[2 + 96] = 0xff;  // the change's length
             return !wire::decode_changes(bytes).ok();
         }},
        {"a welcome that claims more signatures than it holds",
         [&] {
             wire::Welcome w;
             auto bytes = body(wire::encode(w));
             bytes[4] = 0xff;
             bytes[5] = 0xff;
             return !wire::decode_welcome(bytes).ok();
         }},
        {"a blob key that is not a content key",
         [&] {
             return !wire::decode_blob(body(wire::encode(wire::Blob{"../../etc/passwd", {1}})))
                         .ok();
         }},
        {"trailing bytes",
         [&] {
             auto bytes = body(wire::encode(wire::Refused{"x"}));
             // The body before this byte is valid, so the decoder must check that it used up its
             // input.
             bytes.push_back(0);
             return !wire::decode_refused(bytes).ok();
         }},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(row.refused());
    }
}

TEST(docsync_Ticket, ATicketReadsBackAndADamagedOneIsRefused) {
    Ticket t;
    t.inviter.id.key[0] = 7;
    t.inviter.ip_addrs = {"127.0.0.1:4433"};
    t.secret[3] = 9;
    t.expires = 1700000000;
    auto text = encode_ticket(t);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // Encoded text has no newline, yet decoding must accept one at the end.
    auto back = decode_ticket(text + "\n");
    ASSERT_TRUE(back.ok()) << back.message();
    EXPECT_EQ(*back, t);
    // Three kinds of damage: text that was never a ticket, a ticket cut in half, and a whole
    // ticket with extra characters.
    for (std::string bad : {std::string("hello"), text.substr(0, text.size() / 2), text + "!!"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(decode_ticket(bad).ok());
    }
}
