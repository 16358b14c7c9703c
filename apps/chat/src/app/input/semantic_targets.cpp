// The semantic targets of a frame: the descriptions of its hit regions, one per control id.

#include "app/input/semantic_targets.hpp"

#include "app/chat_app.hpp"

namespace app {

std::vector<SemanticTarget> collect_semantic_targets(const ChatApp& app,
                                                     const std::vector<HitRegion>& regions) {
    std::vector<SemanticTarget> targets;
    targets.reserve(regions.size());
    for (const auto& region : regions) {
        if (auto target = describe_target(app, region)) targets.push_back(std::move(*target));
    }
    return targets;
}

std::vector<SemanticTarget> ChatApp::semantic_targets() const {
    return dedupe_by_control_id(collect_semantic_targets(*this, hit_regions));
}

}  // namespace app
