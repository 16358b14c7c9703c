/*
 * Turns an ActionError into text in two forms: display gives a sentence for people, while debug
 * gives a constructor-like form with its strings in quotes. In both, kind decides whether message,
 * type_id or the two together appear.
 */
#include "pelk_actions/error.hpp"

namespace pelk_actions {
namespace {

// Puts a backslash before quotes and backslashes, so that the end of the field stays clear: a"b
// becomes "a\"b". Other characters, line breaks included, pass through unchanged.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

std::string ActionError::display() const {
    switch (kind) {
        case ErrorKind::Document:
            return "document error: " + message;
        case ErrorKind::UnknownType:
            return "unknown action type " + type_id;
        case ErrorKind::Decode:
            return "cannot decode " + type_id + ": " + message;
        case ErrorKind::Encode:
            return "cannot encode action: " + message;
        case ErrorKind::Refused:
            return "action refused: " + message;
    }
    return message;
}

std::string ActionError::debug() const {
    switch (kind) {
        case ErrorKind::Document:
            return "Document(" + quoted(message) + ")";
        case ErrorKind::UnknownType:
            return "UnknownType(" + quoted(type_id) + ")";
        case ErrorKind::Decode:
            return "Decode { type_id: " + quoted(type_id) + ", source: " + quoted(message) + " }";
        case ErrorKind::Encode:
            return "Encode(" + quoted(message) + ")";
        case ErrorKind::Refused:
            return "Refused(" + quoted(message) + ")";
    }
    return message;
}

}  // namespace pelk_actions
