#include "codec.hpp"

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>

#include <algorithm>

#include "utf8.hpp"

namespace crdt::detail {

namespace {

constexpr std::uint64_t kMaxCounter = 1ull << 53;

enum ScalarTag : std::uint8_t { TNull, TString, TInt, TUint, TFloat, TFalse, TTrue, TCounter, TTime, TBytes };

bool implicit_elem(Action a) {
    return a == Action::Insert || a == Action::InsertMake || a == Action::TextInsert || a == Action::TextDelete;
}

struct BodyWriter {
    Writer& w;
    std::uint32_t author;
    std::uint64_t start_op;
    std::vector<std::uint32_t>& extras;

    std::uint64_t local(std::uint32_t actor) {
        if (actor == author) return 0;
        for (std::size_t i = 0; i < extras.size(); ++i)
            if (extras[i] == actor) return i + 1;
        extras.push_back(actor);
        return extras.size();
    }
    void id(std::uint64_t counter, std::uint32_t actor) {
        if (counter == 0) return w.uleb(0);
        if (actor == author && counter >= start_op) return w.uleb(((counter - start_op) << 1) | 1);
        w.uleb(counter << 1);
        w.uleb(local(actor));
    }
    void scalar(const Scalar& s) {
        switch (s.index()) {
            case 0: return w.byte(TNull);
            case 1: return w.byte(TString), w.str(std::get<std::string>(s));
            case 2: return w.byte(TInt), w.sleb(std::get<std::int64_t>(s));
            case 3: return w.byte(TUint), w.uleb(std::get<std::uint64_t>(s));
            case 4: return w.byte(TFloat), w.f64(std::get<double>(s));
            case 5: return w.byte(std::get<bool>(s) ? TTrue : TFalse);
            case 6: return w.byte(TCounter), w.sleb(std::get<Counter>(s).value);
            case 7: return w.byte(TTime), w.sleb(std::get<Timestamp>(s).millis);
            default: return w.byte(TBytes), w.bytes(std::get<Bytes>(s));
        }
    }
    void op(const Op& o) {
        w.byte(static_cast<std::uint8_t>(o.action) | (o.on_elem && !implicit_elem(o.action) ? 0x80 : 0));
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
            case Action::Insert: scalar(o.value); break;
            case Action::Make:
            case Action::InsertMake: w.byte(static_cast<std::uint8_t>(o.make_type)); break;
            case Action::Increment: w.sleb(std::get<std::int64_t>(o.value)); break;
            case Action::TextInsert: w.uleb(o.count), w.str(o.text); break;
            case Action::TextDelete: w.uleb(o.count); break;
            case Action::Delete: break;
        }
    }
};

struct BodyReader {
    Reader& r;
    const std::vector<std::uint32_t>& to_doc;
    std::uint64_t start_op;

    OpId id() {
        std::uint64_t v = r.uleb();
        if (v == 0) return {};
        if (v & 1) {
            std::uint64_t c = start_op + (v >> 1);
            if ((v >> 1) >= kMaxCounter || c >= kMaxCounter) r.fail();
            return {c, to_doc[0]};
        }
        std::uint64_t c = v >> 1;
        std::uint64_t a = r.uleb();
        if (a >= to_doc.size() || c >= kMaxCounter) return r.fail(), OpId{};
        return {c, to_doc[a]};
    }
    Scalar scalar() {
        switch (r.byte()) {
            case TNull: return Null{};
            case TString: {
                auto s = r.str();
                if (!valid_utf8(s)) r.fail();
                return std::string(s);
            }
            case TInt: return r.sleb();
            case TUint: return r.uleb();
            case TFloat: return r.f64();
            case TFalse: return false;
            case TTrue: return true;
            case TCounter: return Counter{r.sleb()};
            case TTime: return Timestamp{r.sleb()};
            case TBytes: {
                auto b = r.bytes();
                return Bytes(b.begin(), b.end());
            }
            default: r.fail(); return Null{};
        }
    }
    Op op() {
        Op o;
        std::uint8_t a = r.byte();
        if ((a & 0x7f) > static_cast<std::uint8_t>(Action::TextDelete)) return r.fail(), o;
        o.action = static_cast<Action>(a & 0x7f);
        o.on_elem = (a & 0x80) || implicit_elem(o.action);
        if ((a & 0x80) && implicit_elem(o.action)) r.fail();
        o.obj = obj_of(id());
        if (o.on_elem) {
            o.elem = id();
        } else {
            auto k = r.str();
            if (!valid_utf8(k)) r.fail();
            o.key = std::string(k);
        }
        if (!implicit_elem(o.action)) {
            std::uint64_t n = r.count(1);
            for (std::uint64_t i = 0; i < n && !r.bad(); ++i) o.pred.push_back(id());
        }
        switch (o.action) {
            case Action::Put:
            case Action::Insert: o.value = scalar(); break;
            case Action::Make:
            case Action::InsertMake: {
                std::uint8_t t = r.byte();
                if (t > static_cast<std::uint8_t>(ObjType::Text)) r.fail();
                o.make_type = static_cast<ObjType>(t);
                break;
            }
            case Action::Increment: o.value = r.sleb(); break;
            case Action::TextInsert: {
                o.count = r.uleb();
                auto t = r.str();
                if (o.count == 0 || !valid_utf8(t) || count_code_points(t) != o.count) r.fail();
                o.text = std::string(t);
                break;
            }
            case Action::TextDelete:
                o.count = r.uleb();
                if (o.count == 0 || o.count >= kMaxCounter) r.fail();
                break;
            case Action::Delete: break;
        }
        return o;
    }
};

}  // namespace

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

EncodedChange encode_change(const Change& c, std::span<const Op> ops, const std::vector<ActorId>& actors) {
    Bytes body;
    Writer bw(body);
    std::vector<std::uint32_t> extras;
    BodyWriter enc{bw, c.actor, c.start_op, extras};
    bw.uleb(ops.size());
    for (auto& op : ops) enc.op(op);

    EncodedChange out;
    Writer w(out.bytes);
    std::vector<const ActorId*> extra_bytes;
    for (auto e : extras) extra_bytes.push_back(&actors[e]);
    write_change_header(w, actors[c.actor], c.seq, c.start_op, c.time, c.deps, extra_bytes);
    out.body_offset = out.bytes.size();
    out.bytes.insert(out.bytes.end(), body.begin(), body.end());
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
    std::uint64_t ndeps = r.count(32);
    for (std::uint64_t i = 0; i < ndeps && !r.bad(); ++i) {
        auto d = r.take(32);
        if (d.size() == 32) std::copy(d.begin(), d.end(), h.deps.emplace_back().begin());
    }
    std::uint64_t nextra = r.count(2);
    for (std::uint64_t i = 0; i < nextra && !r.bad(); ++i) {
        auto e = r.bytes();
        h.extras.emplace_back(e.begin(), e.end());
    }
    if (r.bad()) return base::error("truncated change header");
    if (h.actor.empty() || h.actor.size() > 255 || h.seq == 0 || h.start_op == 0 || h.start_op >= kMaxCounter)
        return base::error("invalid change header");
    for (auto& e : h.extras)
        if (e.empty() || e.size() > 255 || e == h.actor) return base::error("invalid actor in change");
    h.body_offset = r.pos();
    return h;
}

Result<void> decode_change_body(std::span<const std::uint8_t> body, const std::vector<std::uint32_t>& to_doc,
                                std::uint64_t start_op, std::vector<Op>& ops) {
    Reader r(body);
    BodyReader dec{r, to_doc, start_op};
    std::uint64_t n = r.count(3);
    ops.clear();
    std::uint64_t span = 0;
    for (std::uint64_t i = 0; i < n && !r.bad(); ++i) {
        ops.push_back(dec.op());
        span += ops.back().count;
        if (span >= kMaxCounter || start_op + span >= kMaxCounter) r.fail();
    }
    if (r.bad() || !r.done()) return base::error("malformed change");
    if (ops.empty()) return base::error("empty change");
    return base::ok();
}

ChangeHash sha256(std::span<const std::uint8_t> bytes) {
    ChangeHash h{};
    gnutls_hash_fast(GNUTLS_DIG_SHA256, bytes.data(), bytes.size(), h.data());
    return h;
}

}  // namespace crdt::detail
