/*
 * Stores an agent's work on a chat message and reads it back, accepting several storage forms.
 * Reading tries the current encoded texts first for state and outcomes, then falls back to older
 * maps and plain words. Writing reads the stored work, compares it with the new one and puts only
 * the differing parts into the work map. Older trace entries are carried over to new keys and
 * hidden, not deleted. The id given to such an entry on reading is what lets the next write find
 * and move it.
 */
#include "doc/agent_work.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "doc/orders.hpp"
#include "doc/readers.hpp"
#include "doc/saturating.hpp"
#include "model/stored_agent_transition.hpp"

namespace doc {
namespace {

// A step whose own id is eight digits carries it under "id" so that it is not mistaken for one
// of the oldest writers' entries (which are hidden on the next write and renamed on reading).
constexpr std::string_view kStepIdMarker = "id";

// An empty result makes the callers skip their write, so the value stored before stays in place.
template <typename Encode>
std::optional<std::string> json_of(Encode encode) {
    // The JSON writer throws on text it cannot encode; that one text is then not written.
    try {
        return encode();
    } catch (...) {
        return std::nullopt;
    }
}

// Eight digits alone do not decide it: "00000003" is an old entry unless its map holds "id" with
// that same text. A key whose value is not a map is not counted either.
bool is_legacy_entry(const crdt::Document& doc, ObjId trace, const std::string& key) {
    if (!is_legacy_step_key(key)) return false;
    auto step = get_map(doc, trace, key);
    return step && get_string(doc, *step, kStepIdMarker).value_or("") != key;
}

// Missing fields become empty strings, but an unknown kind gives no state at all, and read_work
// then reports the whole work as absent.
std::optional<model::AgentWorkState> legacy_state(const crdt::Document& doc, ObjId state) {
    std::string kind = get_string(doc, state, "kind").value_or("");
    auto text = [&](std::string_view key) { return get_string(doc, state, key).value_or(""); };
    using S = model::AgentWorkState;
    if (kind == "taken") return S{S::Taken{}};
    if (kind == "waiting") return S{S::Waiting{text("app")}};
    if (kind == "doing") return S{S::Doing{text("did"), text("about")}};
    if (kind == "done") return S{S::Done{text("did")}};
    if (kind == "refused") return S{S::Refused{}};
    return std::nullopt;
}

std::optional<model::AgentReasoning> reasoning_of(const crdt::Document& doc, ObjId work) {
    // Reasoning is either a map with a "present" flag and a route, or one encoded text. When the
    // map exists it decides alone: a false flag or an unknown route means no reasoning, and the
    // text form is not tried.
    if (auto map = get_map(doc, work, "reasoning")) {
        if (!get_bool(doc, *map, "present").value_or(false)) return std::nullopt;
        std::string route = get_string(doc, *map, "route").value_or("");
        std::string why = get_string(doc, *map, "why").value_or("");
        if (route == "model")
            return model::AgentReasoning{model::ReasoningRoute::Model, std::move(why)};
        if (route == "floor")
            return model::AgentReasoning{model::ReasoningRoute::Floor, std::move(why)};
        return std::nullopt;
    }
    auto text = get_string(doc, work, "reasoning");
    if (!text || text->empty()) return std::nullopt;
    auto decoded = model::decode_optional_agent_reasoning(*text);
    if (!decoded) return std::nullopt;
    return *decoded;
}

std::optional<model::AgentStepOutcome> outcome_of(const crdt::Document& doc, ObjId step) {
    auto text = get_string(doc, step, "outcome");
    if (!text) return std::nullopt;
    // The encoded form is tried first; the bare words below are the older form, in which the
    // reason for a refusal sits beside the outcome under "why".
    if (auto decoded = model::decode_agent_step_outcome(*text)) return *decoded;
    using O = model::AgentStepOutcome;
    if (*text == "asked") return O{O::Asked{}};
    if (*text == "applied") return O{O::Applied{}};
    if (*text == "no_change") return O{O::NoChange{}};
    if (*text == "refused") return O{O::Refused{get_string(doc, step, "why").value_or("")}};
    return std::nullopt;
}

std::vector<model::AgentStep> trace_of(const crdt::Document& doc, ObjId work) {
    std::vector<model::AgentStep> steps;
    auto trace = get_map(doc, work, "trace");
    if (!trace) return steps;
    for (const std::string& key : map_keys(doc, *trace)) {
        auto step = get_map(doc, *trace, key);
        // Hidden entries, and below those whose outcome cannot be read, are left out without
        // affecting the other steps.
        if (!step || !get_bool(doc, *step, "present").value_or(false)) continue;
        auto outcome = outcome_of(doc, *step);
        if (!outcome) continue;
        model::AgentStep read;
        // Key "00000003" is read as "legacy_step_00000003". That id is no longer eight digits, so
        // once written back under it the step is not taken for an old entry again.
        read.id = is_legacy_entry(doc, *trace, key) ? "legacy_step_" + key : key;
        read.sequence = read_u64(get_int(doc, *step, "sequence"));
        read.resource = get_string(doc, *step, "resource").value_or("");
        read.label = get_string(doc, *step, "label").value_or("");
        read.outcome = std::move(*outcome);
        steps.push_back(std::move(read));
    }
    // The sort is stable, so steps that step_before ranks as equal stay in key order.
    std::stable_sort(steps.begin(), steps.end(), step_before);
    return steps;
}

}  // namespace

bool is_legacy_step_key(std::string_view key) {
    return key.size() == 8 &&
           std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<model::AgentWork> read_work(const crdt::Document& doc, ObjId work) {
    model::AgentWork read;
    std::optional<model::StoredAgentTransition> transition;
    if (auto text = get_string(doc, work, "transition")) {
        if (auto decoded = model::decode_stored_agent_transition(*text))
            transition = std::move(*decoded);
    }
    // State and time come from the same source, never one from each. A transition that is missing
    // or cannot be decoded leads to the older "state" and "since" keys, which put_work leaves as
    // they are.
    if (transition) {
        read.state = std::move(transition->state);
        read.since = transition->since;
    } else {
        auto state_map = get_map(doc, work, "state");
        if (!state_map) return std::nullopt;
        auto state = legacy_state(doc, *state_map);
        if (!state) return std::nullopt;
        read.state = std::move(*state);
        read.since = get_int(doc, work, "since").value_or(0);
    }
    read.reasoning = reasoning_of(doc, work);
    read.trace = trace_of(doc, work);
    return read;
}

// The work is either a map or a single encoded text. The text is consulted only when there is no
// map.
std::optional<model::AgentWork> read_message_work(const crdt::Document& doc, ObjId message) {
    if (auto work = get_map(doc, message, "work")) return read_work(doc, *work);
    auto text = get_string(doc, message, "work");
    if (!text || text->empty()) return std::nullopt;
    auto decoded = model::decode_agent_work(*text);
    if (!decoded) return std::nullopt;
    return std::move(*decoded);
}

void put_work(crdt::Document& doc, ObjId message, const model::AgentWork& work) {
    std::optional<model::AgentWork> old;
    // Must be read before ensure_map, which replaces a work stored as text with an empty map. In
    // that case there is no old work here, and every part is written anew.
    if (auto existing = get_map(doc, message, "work")) old = read_work(doc, *existing);
    ObjId map = ensure_map(doc, message, "work");

    // State and time share one stored value, so a change of either writes both.
    if (!old || old->state != work.state || old->since != work.since) {
        model::StoredAgentTransition transition{work.state, work.since};
        if (auto json = json_of([&] { return model::encode_json(transition); }))
            put_string(doc, map, "transition", *json);
    }
    if (!old || old->reasoning != work.reasoning) {
        if (auto json = json_of([&] { return model::encode_json(work.reasoning); }))
            put_string(doc, map, "reasoning", *json);
    }

    ObjId trace = ensure_map(doc, map, "trace");
    // Only entries of the oldest writers that stand here before this write get hidden.
    std::vector<std::string> legacy;
    for (const std::string& key : map_keys(doc, trace)) {
        if (is_legacy_entry(doc, trace, key)) legacy.push_back(key);
    }
    std::map<std::string, const model::AgentStep*> old_steps;
    if (old) {
        // Keyed by the ids given on reading, so an old entry appears here under its "legacy_step_"
        // name and not under its key in the trace.
        for (const model::AgentStep& step : old->trace) old_steps.emplace(step.id, &step);
    }
    std::set<std::string> written;
    for (const model::AgentStep& step : work.trace) {
        if (step.id.empty()) continue;
        auto found = old_steps.find(step.id);
        const model::AgentStep* before = found == old_steps.end() ? nullptr : found->second;
        // An old step read from a legacy entry has no map under its own id yet: it is carried
        // over to that key even when unchanged, or hiding the entry would drop it.
        bool stored = get_map(doc, trace, step.id).has_value();
        if (before && *before == step && stored) continue;
        ObjId entry = ensure_map(doc, trace, step.id);
        // Remembers keys this write has claimed. If a new step is itself called "00000003" and an
        // old entry has that key, the step takes over the entry and gets the "id" marker, and the
        // hiding loop below must leave it visible.
        written.insert(step.id);
        if (!get_bool(doc, entry, "present").value_or(false)) put_bool(doc, entry, "present", true);
        // Sequence, resource and label are written once, when the entry is created. For a step
        // already stored, only the flag, the marker and the outcome can be written.
        if (!stored) {
            put_int(doc, entry, "sequence", saturating_i64(step.sequence));
            put_string(doc, entry, "resource", step.resource);
            put_string(doc, entry, "label", step.label);
        }
        if (is_legacy_step_key(step.id) &&
            get_string(doc, entry, kStepIdMarker).value_or("") != step.id)
            put_string(doc, entry, kStepIdMarker, step.id);
        if (!(before && before->outcome == step.outcome && stored)) {
            if (auto json = json_of([&] { return model::encode_json(step.outcome); }))
                put_string(doc, entry, "outcome", *json);
        }
    }
    // Hides the old entries by clearing their flag; those still in the work now stand under their
    // new ids. Other stored steps that the new work lacks are not touched.
    for (const std::string& key : legacy) {
        if (written.count(key)) continue;
        auto entry = get_map(doc, trace, key);
        if (entry && get_bool(doc, *entry, "present").value_or(false))
            put_bool(doc, *entry, "present", false);
    }
}

// Does nothing when the message is not found, and skips the work when it equals what is stored.
// The text in `say` is handled independently of that, so it can still be added when the work is
// unchanged.
void set_agent_work(crdt::Document& doc, std::string_view channel, std::string_view msg,
                    const model::AgentWork& work, const std::optional<std::string>& say) {
    auto message = find_message(doc, channel, msg);
    if (!message) return;
    auto old = read_message_work(doc, *message);
    if (!old || *old != work) put_work(doc, *message, work);
    if (!say || say->empty()) return;
    auto text = get_text_object(doc, *message, "text");
    // Fills in only an empty text; a message that already has content keeps it.
    if (text && text_length(doc, *text) == 0) splice(doc, *text, 0, 0, *say);
}

}  // namespace doc
