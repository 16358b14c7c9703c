// The semantic targets of a frame: the descriptions of its hit regions, one per control id.

#include <set>

#include "app/chat_app.hpp"

namespace app {

std::vector<SemanticTarget> collect_semantic_targets(const ChatApp& app, const std::vector<HitRegion>& regions) {
    std::vector<SemanticTarget> targets;
    targets.reserve(regions.size());
    for (const auto& region : regions) {
        if (auto target = describe_target(app, region)) targets.push_back(std::move(*target));
    }
    return targets;
}

std::vector<SemanticTarget> dedupe_by_control_id(std::vector<SemanticTarget> targets) {
    std::set<std::string, std::less<>> seen;
    std::vector<SemanticTarget> out;
    out.reserve(targets.size());
    for (auto& target : targets) {
        if (seen.insert(control_id(target.target)).second) out.push_back(std::move(target));
    }
    return out;
}

std::optional<UiTarget> find_target_by_control_id(const std::vector<SemanticTarget>& targets, std::string_view id) {
    for (const auto& target : targets) {
        if (control_id(target.target) == id) return target.target;
    }
    return std::nullopt;
}

std::vector<SemanticTarget> ChatApp::semantic_targets() const {
    return dedupe_by_control_id(collect_semantic_targets(*this, hit_regions));
}

}  // namespace app
