/*
 * Builds and parses the messages that two peers exchange, and cuts an incoming byte stream into
 * frames. Each encoder fills a Writer, which adds the length and type byte; each decoder runs a
 * Reader over the fields in the same order and accepts the body only if it was used up exactly.
 * FrameReader hands out frames with the type byte still in front, while the decoders start at the
 * first field, so the caller must take that byte off in between.
 */
#include "wire.hpp"

#include <cstring>

#include "vesk/blobstore.hpp"

namespace doc_sync::wire {
namespace {

// Leaves four bytes free at the front for the length, which is known only once all the fields are
// in; finish fills them.
struct Writer {
    Bytes out;
    explicit Writer(Type t) {
        out.resize(4);
        out.push_back(static_cast<std::uint8_t>(t));
    }
    void u16(std::uint16_t v) {
        out.push_back(v & 0xff);
        out.push_back(v >> 8);
    }
    void u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back((v >> (8 * i)) & 0xff);
    }
    void raw(std::span<const std::uint8_t> b) { out.insert(out.end(), b.begin(), b.end()); }
    // Text over kMaxText is cut, not refused: 5000 bytes go out as a length of 4096 and the first
    // 4096 bytes. This keeps the length within 16 bits and within what the Reader accepts.
    void text(const std::string& s) {
        u16(static_cast<std::uint16_t>(std::min(s.size(), kMaxText)));
        out.insert(out.end(), s.begin(), s.begin() + std::min(s.size(), kMaxText));
    }
    void bytes(std::span<const std::uint8_t> b) {
        u32(static_cast<std::uint32_t>(b.size()));
        raw(b);
    }
    // The length counts the type byte but not itself: a ping is 5 bytes in all and carries the
    // length 1. The buffer is moved out, so a Writer is finished once.
    Bytes finish() {
        std::uint32_t n = static_cast<std::uint32_t>(out.size() - 4);
        for (int i = 0; i < 4; ++i) out[i] = (n >> (8 * i)) & 0xff;
        return std::move(out);
    }
};

// A failed read sets ok to false for good, and later reads then give zeros or empty values without
// moving on. Decoders can therefore read field after field and test once at the end.
struct Reader {
    std::span<const std::uint8_t> in;
    std::size_t at = 0;
    bool ok = true;
    bool need(std::size_t n) {
        // at never passes the end, so the subtraction cannot wrap; adding n to at instead could
        // overflow for a huge n.
        if (!ok || in.size() - at < n) ok = false;
        return ok;
    }
    std::uint16_t u16() {
        if (!need(2)) return 0;
        std::uint16_t v = in[at] | (in[at + 1] << 8);
        at += 2;
        return v;
    }
    std::uint32_t u32() {
        if (!need(4)) return 0;
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= std::uint32_t(in[at + i]) << (8 * i);
        at += 4;
        return v;
    }
    template <std::size_t N>
    std::array<std::uint8_t, N> fixed() {
        std::array<std::uint8_t, N> a{};
        if (!need(N)) return a;
        std::memcpy(a.data(), in.data() + at, N);
        at += N;
        return a;
    }
    std::string text() {
        std::size_t n = u16();
        if (n > kMaxText || !need(n)) {
            ok = false;
            return {};
        }
        std::string s(reinterpret_cast<const char*>(in.data() + at), n);
        at += n;
        return s;
    }
    Bytes bytes() {
        std::size_t n = u32();
        // The claimed length is held against the bytes present before the vector is made, so a
        // false length allocates nothing.
        if (!need(n)) return {};
        Bytes b(in.begin() + at, in.begin() + at + n);
        at += n;
        return b;
    }
    bool done() const { return ok && at == in.size(); }
};

// Bytes left over after the last field are an error just as missing ones are.
template <typename T>
Result<T> finish(Reader& r, T value, const char* what) {
    if (!r.done()) return base::error(std::string("malformed ") + what + " message");
    return value;
}

}  // namespace

Bytes encode(const Join& m) {
    Writer w(Type::Join);
    w.raw(m.secret);
    w.text(m.name);
    w.text(m.record_json);
    return w.finish();
}

// hashes and signatures run in parallel: hashes needs an entry for each signature, since the loop
// counts by signatures alone.
Bytes encode(const Welcome& m) {
    Writer w(Type::Welcome);
    w.bytes(m.snapshot);
    w.u32(static_cast<std::uint32_t>(m.signatures.size()));
    for (std::size_t i = 0; i < m.signatures.size(); ++i) {
        w.raw(m.hashes[i]);
        w.raw(m.signatures[i].author);
        w.raw(m.signatures[i].signature);
    }
    w.text(m.name);
    return w.finish();
}

Bytes encode(const Refused& m) {
    Writer w(Type::Refused);
    w.text(m.reason);
    return w.finish();
}

Bytes encode(const Heads& m) {
    Writer w(Type::Heads);
    w.u16(static_cast<std::uint16_t>(m.heads.size()));
    for (auto& h : m.heads) w.raw(h);
    return w.finish();
}

Bytes encode(const Changes& m) {
    Writer w(Type::Changes);
    w.u16(static_cast<std::uint16_t>(m.changes.size()));
    for (auto& c : m.changes) {
        w.raw(c.author);
        w.raw(c.signature);
        w.bytes(c.bytes);
    }
    return w.finish();
}

Bytes encode(const WantBlobs& m) {
    Writer w(Type::WantBlobs);
    w.u16(static_cast<std::uint16_t>(m.keys.size()));
    for (auto& k : m.keys) w.text(k);
    return w.finish();
}

Bytes encode(const Blob& m) {
    Writer w(Type::Blob);
    w.text(m.key);
    w.bytes(m.bytes);
    return w.finish();
}

Bytes encode_ping() {
    return Writer(Type::Ping).finish();
}

Result<Join> decode_join(std::span<const std::uint8_t> body) {
    Reader r{body};
    Join m;
    m.secret = r.fixed<32>();
    m.name = r.text();
    m.record_json = r.text();
    return finish(r, std::move(m), "join");
}

Result<Welcome> decode_welcome(std::span<const std::uint8_t> body) {
    Reader r{body};
    Welcome m;
    m.snapshot = r.bytes();
    std::size_t n = r.u32();
    // Each entry takes 128 bytes: a count beyond what the frame holds is a lie.
    if (!r.ok || n > (body.size() - r.at) / 128) return base::error("malformed welcome message");
    m.signatures.resize(n);
    m.hashes.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        m.hashes[i] = r.fixed<32>();
        m.signatures[i].author = r.fixed<32>();
        m.signatures[i].signature = r.fixed<64>();
    }
    m.name = r.text();
    return finish(r, std::move(m), "welcome");
}

Result<Refused> decode_refused(std::span<const std::uint8_t> body) {
    Reader r{body};
    Refused m{r.text()};
    return finish(r, std::move(m), "refusal");
}

Result<Heads> decode_heads(std::span<const std::uint8_t> body) {
    Reader r{body};
    std::size_t n = r.u16();
    if (n > kMaxHeads) return base::error("too many heads");
    Heads m;
    m.heads.reserve(n);
    for (std::size_t i = 0; i < n; ++i) m.heads.push_back(r.fixed<32>());
    return finish(r, std::move(m), "heads");
}

Result<Changes> decode_changes(std::span<const std::uint8_t> body) {
    Reader r{body};
    std::size_t n = r.u16();
    if (n > kMaxChangesPerFrame) return base::error("too many changes in one message");
    Changes m;
    m.changes.reserve(n);
    // Stops at the first short read. The half-filled change is still pushed, but finish then
    // refuses the whole message.
    for (std::size_t i = 0; i < n && r.ok; ++i) {
        SignedChange c;
        c.author = r.fixed<32>();
        c.signature = r.fixed<64>();
        c.bytes = r.bytes();
        m.changes.push_back(std::move(c));
    }
    return finish(r, std::move(m), "changes");
}

Result<WantBlobs> decode_want_blobs(std::span<const std::uint8_t> body) {
    Reader r{body};
    std::size_t n = r.u16();
    if (n > kMaxWants) return base::error("too many blobs asked for");
    WantBlobs m;
    for (std::size_t i = 0; i < n; ++i) {
        auto key = r.text();
        // One bad key refuses the whole request, including the keys before it.
        if (!vesk::blobstore::is_valid_key(key)) return base::error("malformed blob key");
        m.keys.push_back(std::move(key));
    }
    return finish(r, std::move(m), "blob request");
}

Result<Blob> decode_blob(std::span<const std::uint8_t> body) {
    Reader r{body};
    Blob m;
    m.key = r.text();
    if (!vesk::blobstore::is_valid_key(m.key)) return base::error("malformed blob key");
    m.bytes = r.bytes();
    return finish(r, std::move(m), "blob");
}

// Input may split or join frames anywhere: the tail of an unfinished frame stays in buffer_ for
// the next call. After false the buffer is not trimmed and `out` may already hold earlier frames,
// so the caller should give up the stream.
bool FrameReader::feed(std::span<const std::uint8_t> bytes, std::vector<Bytes>& out) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    std::size_t at = 0;
    while (buffer_.size() - at >= 4) {
        std::uint32_t n = 0;
        for (int i = 0; i < 4; ++i) n |= std::uint32_t(buffer_[at + i]) << (8 * i);
        // Tested as soon as the four length bytes are in, without waiting for the body. Zero is
        // refused because even the smallest frame has a type byte.
        if (n == 0 || n > max_frame_) return false;
        if (buffer_.size() - at - 4 < n) break;
        out.emplace_back(buffer_.begin() + at + 4, buffer_.begin() + at + 4 + n);
        at += 4 + n;
    }
    buffer_.erase(buffer_.begin(), buffer_.begin() + at);
    // A frame still coming may not outgrow its limit either.
    return buffer_.size() <= max_frame_ + 4;
}

Bytes signed_message(const crdt::ChangeHash& hash) {
    static const char label[] = "pelk-doc-sync/0 change";
    // sizeof counts the closing NUL, so the message is 23 label bytes and 32 hash bytes, 55 in
    // all. Any change to the label changes what existing signatures cover.
    Bytes m(label, label + sizeof label);
    m.insert(m.end(), hash.begin(), hash.end());
    return m;
}

}  // namespace doc_sync::wire
