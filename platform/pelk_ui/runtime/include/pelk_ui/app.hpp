#pragma once
// The runtime's application: what the launch descriptor's action registration receives.

#include <string>

#include "pelk_actions/registry.hpp"

namespace pelk_ui::app {

class App {
  public:
    explicit App(std::string application_id) : application_id_(std::move(application_id)) {}
    const std::string& application_id() const { return application_id_; }
    pelk_actions::ActionRegistry& action_registry_mut() { return registry_; }
    const pelk_actions::ActionRegistry& action_registry() const { return registry_; }

  private:
    std::string application_id_;
    pelk_actions::ActionRegistry registry_;
};

}  // namespace pelk_ui::app
