/*
 * Encodes changes to bytes, decodes them again, inflates zlib data and computes SHA-256 hashes. A
 * change is a header followed by an op count and the ops, in which actors appear as small indexes:
 * 0 for the author, then the header's extra actors from 1. Encoding therefore runs body first,
 * since only that shows which actors the header must list. Decoding runs the other way: the header
 * gives the body's offset and the actors, BodyDecoder needs a table from those indexes to the
 * document's, `next()` yields ops until null, and `finish()` tells a clean end from a failure.
 */
#include "codec.hpp"

#include <zlib.h>

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>

#include <algorithm>

#include "utf8.hpp"

namespace crdt::detail {

namespace {

constexpr std::size_t kMaxInflated = std::size_t{1} << 32;

// These values are written into the data, so reordering them or inserting one in the middle would
// change the meaning of bytes already saved. A bool has two tags and hence no payload.
enum ScalarTag : std::uint8_t {
    TNull,
    TString,
    TInt,
    TUint,
    TFloat,
    TFalse,
    TTrue,
    TCounter,
    TTime,
    TBytes
};

// These actions address an element, never a key, and carry no pred list. The writer and the
// decoder must agree on this set, or they would lose step within the op.
bool implicit_elem(Action a) {
    return a == Action::Insert || a == Action::InsertMake || a == Action::TextInsert ||
           a == Action::TextDelete;
}

// Writes ops relative to the change's author and first op. `extras` fills up as ops are written,
// so it is complete only after the last one.
struct BodyWriter {
    Writer& w;
    std::uint32_t author;
    std::uint64_t start_op;
    std::vector<std::uint32_t>& extras;

    // Gives an actor its index within this change, adding it on first sight: with author 4, the
    // actors 7, 2, 7 yield 1, 2, 1 and `extras` ends as {7, 2}.
    std::uint64_t local(std::uint32_t actor) {
        if (actor == author) return 0;
        for (std::size_t i = 0; i < extras.size(); ++i)
            if (extras[i] == actor) return i + 1;
        extras.push_back(actor);
        return extras.size();
    }
    // Has three forms: 0 for a zero counter, whose actor is dropped; an odd number for the
    // author's ops from this change on; an even number plus an actor index for the rest. With
    // `start_op` 100, the author's 103 is written as 7, its earlier 90 as 180 then 0.
    void id(std::uint64_t counter, std::uint32_t actor) {
        if (counter == 0) return w.uleb(0);
        if (actor == author && counter >= start_op) return w.uleb(((counter - start_op) << 1) | 1);
        w.uleb(counter << 1);
        w.uleb(local(actor));
    }
    void scalar(const Scalar& s) {
        // The cases follow the order of the alternatives in Scalar, so a change there must be
        // matched here.
        switch (s.index()) {
            case 0:
                return w.byte(TNull);
            case 1:
                return w.byte(TString), w.str(std::get<std::string>(s));
            case 2:
                return w.byte(TInt), w.sleb(std::get<std::int64_t>(s));
            case 3:
                return w.byte(TUint), w.uleb(std::get<std::uint64_t>(s));
            case 4:
                return w.byte(TFloat), w.f64(std::get<double>(s));
            case 5:
                return w.byte(std::get<bool>(s) ? TTrue : TFalse);
            case 6:
                return w.byte(TCounter), w.sleb(std::get<Counter>(s).value);
            case 7:
                return w.byte(TTime), w.sleb(std::get<Timestamp>(s).millis);
            default:
                return w.byte(TBytes), w.bytes(std::get<Bytes>(s));
        }
    }
    void op(const Op& o) {
        // The low seven bits hold the action, the top bit tells an element target from a key.
        // Implicit element actions leave it clear, as the decoder refuses it on them.
        w.byte(static_cast<std::uint8_t>(o.action) |
               (o.on_elem && !implicit_elem(o.action) ? 0x80 : 0));
        id(o.obj.counter, o.obj.actor);
        if (o.on_elem || implicit_elem(o.action))
            id(o.elem.counter, o.elem.actor);
        else
            w.str(o.key);
        if (!implicit_elem(o.action)) {
            w.uleb(o.pred.size());
            for (auto& p : o.pred) id(p.counter, p.actor);
        }
        switch (o.action) {
            case Action::Put:
            case Action::Insert:
                scalar(o.value);
                break;
            case Action::Make:
            case Action::InsertMake:
                w.byte(static_cast<std::uint8_t>(o.make_type));
                break;
            case Action::Increment:
                // The value must hold a signed integer here; any other alternative makes
                // `std::get` throw.
                w.sleb(std::get<std::int64_t>(o.value));
                break;
            case Action::TextInsert:
                // The count must equal the text's code points, or decoding rejects the change.
                w.uleb(o.count), w.str(o.text);
                break;
            case Action::TextDelete:
                w.uleb(o.count);
                break;
            case Action::Delete:
                break;
        }
    }
};

}  // namespace

// Field order must match `decode_change_header()`. Hashes go out without a length, being 32 bytes
// each, and `extras` must be in index order because position i stands for index i + 1 in the body.
void write_change_header(Writer& w, const ActorId& actor, std::uint64_t seq, std::uint64_t start_op,
                         std::int64_t time, const std::vector<ChangeHash>& deps,
                         const std::vector<const ActorId*>& extras) {
    w.byte(kChangeFormat);
    w.bytes(actor);
    w.uleb(seq);
    w.uleb(start_op);
    w.sleb(time);
    w.uleb(deps.size());
    for (auto& d : deps) w.raw(d.data(), d.size());
    w.uleb(extras.size());
    for (auto* e : extras) w.bytes(*e);
}

EncodedChange encode_change(const Change& c, std::span<const Op> ops,
                            const std::vector<ActorId>& actors) {
    Bytes body;
    Writer bw(body);
    std::vector<std::uint32_t> extras;
    BodyWriter enc{bw, c.actor, c.start_op, extras};
    bw.uleb(ops.size());
    for (auto& op : ops) enc.op(op);

    EncodedChange out;
    Writer w(out.bytes);
    std::vector<const ActorId*> extra_bytes;
    // The pointers refer into `actors`, which stays untouched until the header is written.
    for (auto e : extras) extra_bytes.push_back(&actors[e]);
    write_change_header(w, actors[c.actor], c.seq, c.start_op, c.time, c.deps, extra_bytes);
    out.body_offset = out.bytes.size();
    out.bytes.insert(out.bytes.end(), body.begin(), body.end());
    // Hands back the document's actor indexes in the order in which the header lists them.
    out.extras = std::move(extras);
    return out;
}

Result<ChangeHeader> decode_change_header(std::span<const std::uint8_t> bytes) {
    Reader r(bytes);
    ChangeHeader h;
    if (r.byte() != kChangeFormat) return base::error("unknown change format");
    auto actor = r.bytes();
    h.actor.assign(actor.begin(), actor.end());
    h.seq = r.uleb();
    h.start_op = r.uleb();
    h.time = r.sleb();
    // Refuses a count the input cannot hold before anything is stored: 100 bytes left allow at
    // most 3 hashes.
    std::uint64_t ndeps = r.count(32);
    for (std::uint64_t i = 0; i < ndeps && !r.bad(); ++i) {
        auto d = r.take(32);
        if (d.size() == 32) std::copy(d.begin(), d.end(), h.deps.emplace_back().begin());
    }
    // An extra actor takes at least a length byte and one byte of id, as empty ids are refused
    // below.
    std::uint64_t nextra = r.count(2);
    for (std::uint64_t i = 0; i < nextra && !r.bad(); ++i) {
        auto e = r.bytes();
        h.extras.emplace_back(e.begin(), e.end());
    }
    // Fields read after a failure mean nothing, so this test comes before their ranges are judged.
    if (r.bad()) return base::error("truncated change header");
    if (h.actor.empty() || h.actor.size() > 255 || h.seq == 0 || h.start_op == 0 ||
        h.start_op >= kMaxCounter)
        return base::error("invalid change header");
    // The author already has index 0, so listing it again would give one actor two indexes.
    for (auto& e : h.extras)
        if (e.empty() || e.size() > 255 || e == h.actor)
            return base::error("invalid actor in change");
    h.body_offset = r.pos();
    return h;
}

BodyDecoder::BodyDecoder(std::span<const std::uint8_t> body,
                         const std::vector<std::uint32_t>& to_doc, std::uint64_t start_op)
    : r_(body), to_doc_(to_doc), start_op_(start_op) {
    // An op has at least an action byte, an object id and a key or element, hence three bytes.
    // `left_` stays the total; `read_` counts up to it.
    left_ = r_.count(3);
}

// Reverses `BodyWriter::id()`: with `start_op_` 100, 7 gives counter 103 of the author. A bad id
// only marks the reader as failed, and `next()` then withholds the op.
OpId BodyDecoder::id() {
    std::uint64_t v = r_.uleb();
    if (v == 0) return {};
    if (v & 1) {
        std::uint64_t c = start_op_ + (v >> 1);
        if ((v >> 1) >= kMaxCounter || c >= kMaxCounter) r_.fail();
        return {c, to_doc_[0]};
    }
    std::uint64_t c = v >> 1;
    std::uint64_t a = r_.uleb();
    // The index comes from the input, so it is checked before the table is used.
    if (a >= to_doc_.size() || c >= kMaxCounter) return r_.fail(), OpId{};
    return {c, to_doc_[a]};
}

ScalarRef BodyDecoder::scalar() {
    using K = ScalarRef::Kind;
    ScalarRef v;
    switch (r_.byte()) {
        case TNull:
            v.kind = K::Null;
            break;
        case TString:
            v.kind = K::String;
            v.chars = r_.str();
            // Strings must be valid UTF-8, while byte values below share `chars` and may hold
            // anything.
            if (!valid_utf8(v.chars)) r_.fail();
            break;
        case TInt:
            v.kind = K::Int, v.i = r_.sleb();
            break;
        case TUint:
            v.kind = K::Uint, v.u = r_.uleb();
            break;
        case TFloat:
            v.kind = K::Float, v.f = r_.f64();
            break;
        case TFalse:
            v.kind = K::Bool, v.i = 0;
            break;
        case TTrue:
            v.kind = K::Bool, v.i = 1;
            break;
        case TCounter:
            v.kind = K::Counter, v.i = r_.sleb();
            break;
        case TTime:
            v.kind = K::Time, v.i = r_.sleb();
            break;
        case TBytes: {
            auto b = r_.bytes();
            v.kind = K::Bytes;
            v.chars = {reinterpret_cast<const char*>(b.data()), b.size()};
            break;
        }
        default:
            r_.fail();
    }
    return v;
}

// Returns null both at the end and on malformed input; `finish()` tells which. The op lives in a
// member that the next call overwrites, so a caller must be done with it by then.
const OpView* BodyDecoder::next() {
    if (r_.bad() || read_ >= left_) return nullptr;
    ++read_;
    OpView& o = op_;
    o = OpView{};
    std::uint8_t a = r_.byte();
    // TextDelete has to stay the highest action, since anything above it is refused.
    if ((a & 0x7f) > static_cast<std::uint8_t>(Action::TextDelete)) return r_.fail(), nullptr;
    o.action = static_cast<Action>(a & 0x7f);
    o.on_elem = (a & 0x80) || implicit_elem(o.action);
    // The writer never sets the flag on these actions, so one that has it is refused rather than
    // accepted as a second spelling.
    if ((a & 0x80) && implicit_elem(o.action)) r_.fail();
    o.obj = obj_of(id());
    if (o.on_elem) {
        o.elem = id();
    } else {
        o.key = r_.str();
        if (!valid_utf8(o.key)) r_.fail();
    }
    pred_.clear();
    if (!implicit_elem(o.action)) {
        std::uint64_t n = r_.count(1);
        for (std::uint64_t i = 0; i < n && !r_.bad(); ++i) pred_.push_back(id());
    }
    o.pred = pred_;
    switch (o.action) {
        case Action::Put:
        case Action::Insert:
            o.value = scalar();
            break;
        case Action::Make:
        case Action::InsertMake: {
            std::uint8_t t = r_.byte();
            if (t > static_cast<std::uint8_t>(ObjType::Text)) r_.fail();
            o.make_type = static_cast<ObjType>(t);
            break;
        }
        case Action::Increment:
            o.value.kind = ScalarRef::Kind::Int, o.value.i = r_.sleb();
            break;
        case Action::TextInsert: {
            o.count = r_.uleb();
            o.text = r_.str();
            // The stored count is checked against the text: "é" is two bytes but counts as 1.
            if (o.count == 0 || !valid_utf8(o.text) || count_code_points(o.text) != o.count)
                r_.fail();
            break;
        }
        case Action::TextDelete:
            o.count = r_.uleb();
            if (o.count == 0 || o.count >= kMaxCounter) r_.fail();
            break;
        case Action::Delete:
            break;
    }
    // Adds up the counters the ops use, a text insert of 5 code points adding 5, so that ids
    // derived from `start_op_` stay below `kMaxCounter`.
    span_ += o.count;
    if (span_ >= kMaxCounter || start_op_ + span_ >= kMaxCounter) r_.fail();
    // Failures noted anywhere above end here, so a partly valid op is never returned.
    if (r_.bad()) return nullptr;
    return &o;
}

// Call after `next()` has returned null: it also fails when ops were left unread or bytes follow
// the last op.
Result<void> BodyDecoder::finish() const {
    if (r_.bad() || read_ != left_ || !r_.done()) return base::error("malformed change");
    if (left_ == 0) return base::error("empty change");
    return base::ok();
}

// Inflates zlib data whose exact size is known beforehand. Without the checksum, damage that still
// decodes to the right length goes unnoticed, so a caller choosing that needs another check on the
// content. After an error `out` may hold partial data.
Result<void> inflate(std::span<const std::uint8_t> packed, std::uint64_t size, Bytes& out,
                     bool with_checksum) {
    // The claimed size is tested before memory is reserved for it. Deflate expands by at most
    // about 1032 to 1, so 10 packed bytes may claim no more than 11064.
    if (size > kMaxInflated || size > packed.size() * 1100 + 64)
        return base::error("damaged document");
    out.resize(size);
    if (with_checksum) {
        uLongf out_len = size;
        if (uncompress(out.data(), &out_len, packed.data(), packed.size()) != Z_OK ||
            out_len != size)
            return base::error("damaged document data");
        return base::ok();
    }
    // The zlib header (deflate, no preset dictionary), then the raw stream; the checksum after
    // it is not read.
    if (packed.size() < 6 || (packed[0] & 0x0f) != Z_DEFLATED || (packed[1] & 0x20) ||
        ((packed[0] << 8) | packed[1]) % 31 != 0)
        return base::error("damaged document data");
    z_stream z{};
    // Negative window bits select a raw stream, for which zlib expects neither header nor
    // checksum.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return base::error("out of memory");
    // Skips the two header bytes checked above; the cast is needed because zlib's field is not
    // const by default, though inflating does not write to the input.
    z.next_in = const_cast<Bytef*>(packed.data() + 2);
    z.avail_in = static_cast<uInt>(std::min<std::size_t>(packed.size() - 2, 0xffffffffu));
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(size);
    int rc = ::inflate(&z, Z_FINISH);
    // The stream must end by itself, fill the buffer exactly and leave at least the four checksum
    // bytes unread, so a cut-off tail is still noticed.
    bool whole = rc == Z_STREAM_END && z.total_out == size && z.avail_in >= 4;
    // Frees zlib's state on success and failure alike, hence before the result is tested.
    inflateEnd(&z);
    if (!whole) return base::error("damaged document data");
    return base::ok();
}

ChangeHash sha256(std::span<const std::uint8_t> bytes) {
    ChangeHash h{};
    gnutls_hash_fast(GNUTLS_DIG_SHA256, bytes.data(), bytes.size(), h.data());
    return h;
}

// Gives the hash of `head` followed directly by `tail`, the same as for one joined buffer but
// normally without building it.
ChangeHash sha256(std::span<const std::uint8_t> head, std::span<const std::uint8_t> tail) {
    gnutls_hash_hd_t hd;
    if (gnutls_hash_init(&hd, GNUTLS_DIG_SHA256) < 0) {  // no state to be had: hash a copy
        Bytes both(head.begin(), head.end());
        both.insert(both.end(), tail.begin(), tail.end());
        return sha256(both);
    }
    ChangeHash h{};
    gnutls_hash(hd, head.data(), head.size());
    gnutls_hash(hd, tail.data(), tail.size());
    // Writes out the digest and releases the handle in one call.
    gnutls_hash_deinit(hd, h.data());
    return h;
}

}  // namespace crdt::detail
