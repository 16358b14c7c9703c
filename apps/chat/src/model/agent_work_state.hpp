/*
 * Holds exactly one of five states, each with just the data that belongs to it, so a reader must
 * check which alternative is active before using its texts. The functions below convert the whole
 * record to and from text.
 */
#pragma once
// Where an agent's work on a message stands.

#include <string>
#include <string_view>
#include <variant>

#include "base/result.hpp"

namespace model {

struct AgentWorkState {
    struct Taken {
        bool operator==(const Taken&) const = default;
    };
    struct Waiting {
        std::string app;
        bool operator==(const Waiting&) const = default;
    };
    struct Doing {
        std::string did;
        std::string about;
        bool operator==(const Doing&) const = default;
    };
    struct Done {
        std::string did;
        bool operator==(const Done&) const = default;
    };
    struct Refused {
        bool operator==(const Refused&) const = default;
    };

    // Taken stands first, so a default-constructed record is in that state. Two records are equal
    // only if they hold the same alternative with equal contents.
    std::variant<Taken, Waiting, Doing, Done, Refused> value;
    bool operator==(const AgentWorkState&) const = default;
};

// JSON, tagged inside the object: {"state":"doing","did":..,"about":..}
std::string encode_json(const AgentWorkState& state);
base::Result<AgentWorkState> decode_agent_work_state(std::string_view json);
// Taken, Waiting { app: ".." }, ...
std::string debug_text(const AgentWorkState& state);

}  // namespace model
