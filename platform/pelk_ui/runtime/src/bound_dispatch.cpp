/*
 * Keeps one recorder per thread, to which dispatches report the heads before and after. Each
 * binding restores the recorder it replaced, so nested bindings must end in reverse order, and a
 * recorder must outlive its binding.
 */
#include "pelk_ui/bound_dispatch.hpp"

namespace pelk_ui::bound_dispatch {
namespace {

thread_local TypedActionRecorder* bound = nullptr;

}  // namespace

RecorderBinding::RecorderBinding(TypedActionRecorder& recorder) : previous_(bound) {
    bound = &recorder;
}
RecorderBinding::~RecorderBinding() {
    bound = previous_;
}

std::optional<std::vector<crdt::ChangeHash>> typed_action_before(crdt::Document& doc) {
    if (bound == nullptr) return std::nullopt;
    return doc.heads();
}

void report_typed_action(crdt::Document& doc, std::vector<crdt::ChangeHash> before,
                         std::vector<crdt::ChangeHash> after) {
    if (bound == nullptr) return;
    bound->record(doc, {std::move(before), std::move(after)});
}

}  // namespace pelk_ui::bound_dispatch
