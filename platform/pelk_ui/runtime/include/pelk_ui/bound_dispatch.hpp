#pragma once
// Typed-action reporting: while a recorder is bound to the current thread, action hosts report
// every action they run with the document heads before and after it.

#include <optional>
#include <vector>

#include "crdt/document.hpp"

namespace pelk_ui::bound_dispatch {

struct TypedActionReport {
    std::vector<crdt::ChangeHash> before;
    std::vector<crdt::ChangeHash> after;
    bool operator==(const TypedActionReport&) const = default;
};

class TypedActionRecorder {
  public:
    virtual ~TypedActionRecorder() = default;
    virtual void record(crdt::Document& doc, TypedActionReport report) = 0;
};

// Binds a recorder to the current thread for the guard's lifetime (bindings nest).
class RecorderBinding {
  public:
    explicit RecorderBinding(TypedActionRecorder& recorder);
    ~RecorderBinding();
    RecorderBinding(const RecorderBinding&) = delete;
    RecorderBinding& operator=(const RecorderBinding&) = delete;

  private:
    TypedActionRecorder* previous_;
};

// The document's heads when a recorder is bound, else nothing (and no report is due).
std::optional<std::vector<crdt::ChangeHash>> typed_action_before(crdt::Document& doc);
// Hands the report to the bound recorder; nothing when none is bound.
void report_typed_action(crdt::Document& doc, std::vector<crdt::ChangeHash> before,
                         std::vector<crdt::ChangeHash> after);

}  // namespace pelk_ui::bound_dispatch
