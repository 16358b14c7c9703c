/*
 * Renders a document, or one object inside it, as compact JSON by appending to a single string
 * that is passed down by reference. Objects and values call each other recursively, so stack depth
 * follows the nesting of the document; scalars and text end the recursion. The output is one-way:
 * counters and timestamps become bare integers and text objects become plain strings, so their
 * kinds can't be told apart afterwards.
 */
#include "crdt/json.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace crdt {

namespace {

// Iterating as unsigned char matters: where char is signed, UTF-8 bytes from 0x80 up would be
// negative and fall into the control-character branch. They are copied through unchanged, so the
// output is valid UTF-8 only if the input is.
void quote(std::string& out, const std::string& s) {
    out.push_back('"');
    for (unsigned char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    out.push_back('"');
}

void scalar(std::string& out, const Scalar& s) {
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Null>) {
                out += "null";
            } else if constexpr (std::is_same_v<T, std::string>) {
                quote(out, v);
            } else if constexpr (std::is_same_v<T, bool>) {
                // Without its own branch a bool would reach std::to_string below and print as 1 or
                // 0.
                out += v ? "true" : "false";
            } else if constexpr (std::is_same_v<T, double>) {
                // JSON has no spelling for NaN or the infinities.
                if (!std::isfinite(v)) {
                    out += "null";
                    return;
                }
                char buf[32];
                // Gives the shortest digits that read back to the same double, at most 24
                // characters, whatever the locale. No terminator is written, so r.ptr marks the
                // end. A double of 1.0 prints as 1, like an integer.
                auto r = std::to_chars(buf, buf + sizeof buf, v);
                out.append(buf, r.ptr);
            } else if constexpr (std::is_same_v<T, Counter>) {
                out += std::to_string(v.value);
            } else if constexpr (std::is_same_v<T, Timestamp>) {
                out += std::to_string(v.millis);
            } else if constexpr (std::is_same_v<T, Bytes>) {
                // Bytes become an array of numbers, such as [1,2], and an empty value becomes [].
                out.push_back('[');
                for (std::size_t i = 0; i < v.size(); ++i) {
                    if (i) out.push_back(',');
                    out += std::to_string(v[i]);
                }
                out.push_back(']');
            } else {
                out += std::to_string(v);
            }
        },
        s);
}

void object(std::string& out, const Document& doc, ObjId id);

void value(std::string& out, const Document& doc, const Value& v) {
    if (auto s = std::get_if<Scalar>(&v)) return scalar(out, *s);
    object(out, doc, std::get<Object>(v).id);
}

void object(std::string& out, const Document& doc, ObjId id) {
    auto type = doc.object_type(id);
    // An id with no object type renders as null, so the output is still valid JSON.
    if (!type) {
        out += "null";
        return;
    }
    switch (*type) {
        case ObjType::Text:
            quote(out, doc.text(id).value_or(""));
            return;
        case ObjType::Map: {
            out.push_back('{');
            bool first = true;
            for (auto& k : doc.keys(id)) {
                if (!first) out.push_back(',');
                first = false;
                quote(out, k);
                out.push_back(':');
                // The result of get() is dereferenced directly, so each key listed by keys() must
                // have a value; the list branch needs the same for indices below length().
                value(out, doc, *doc.get(id, k));
            }
            out.push_back('}');
            return;
        }
        case ObjType::List: {
            out.push_back('[');
            std::size_t n = doc.length(id);
            for (std::size_t i = 0; i < n; ++i) {
                if (i) out.push_back(',');
                value(out, doc, *doc.get(id, i));
            }
            out.push_back(']');
            return;
        }
    }
}

}  // namespace

std::string to_json(const Document& doc) {
    return to_json(doc, ROOT);
}

std::string to_json(const Document& doc, ObjId obj) {
    std::string out;
    object(out, doc, obj);
    return out;
}

}  // namespace crdt
