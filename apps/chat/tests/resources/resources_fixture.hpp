/*
 * Sets up a running chat for each test and turns what resource specs carry back into typed values
 * that can be compared. DemoChat keeps the host, the host owns the chat, and the accessors reach
 * into that one pair. Messages are written, committed and followed by a frame, an order that tests
 * with their own writes keep too. The lookups return pointers into the caller's resources, while
 * the decoding helpers record a failure and return a default value when producing or decoding
 * fails.
 */
#pragma once
// The chat on the demo seed in the headless host (workspace "ws_acme", channel "c_crit", the
// thread of "m_concept" open, local user "u_me"), and helpers to read what a spec carries.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/chat_app.hpp"
#include "doc/access.hpp"
#include "doc/readers.hpp"
#include "doc/writers.hpp"
#include "model/chat_action.hpp"
#include "model/chat_operation.hpp"
#include "pelk_actions/resource.hpp"
#include "pelk_ui/testing.hpp"

namespace resources_test {

using pelk_actions::resource::ActionSpec;
using pelk_actions::resource::OperationKind;
using pelk_actions::resource::Resource;

class DemoChat {
  public:
    // The host takes ownership of the released widget, and chat_ stays as a plain typed pointer to
    // it. chat_ must be declared before host_, because members are initialised in that order and
    // host_ reads it.
    DemoChat()
        : chat_(app::ChatApp::new_default().release()),
          host_(std::unique_ptr<pelk_ui::widget::Widget>(chat_)) {
        frame();
    }
    app::ChatApp& app() { return *chat_; }
    crdt::Document& doc() { return host_.doc(); }
    pelk_ui::testing::TestHost& host() { return host_; }
    // ASSERT_TRUE returns only from this function, so a failed frame marks the test as failed but
    // the caller carries on.
    void frame() { ASSERT_TRUE(host_.frame().ok()); }

    void put_message(const std::string& channel, const std::string& id, const std::string& author,
                     const std::string& text,
                     std::optional<model::Attachment> attachment = std::nullopt) {
        doc::NewMessage message;
        message.author = author;
        message.text = text;
        message.ts = 1782477000;
        message.attachment = std::move(attachment);
        doc::insert_message(doc(), channel, id, message);
        doc().commit();
        frame();
    }

  private:
    app::ChatApp* chat_;
    pelk_ui::testing::TestHost host_;
};

inline std::vector<std::string> labels(const std::vector<Resource>& resources) {
    std::vector<std::string> out;
    for (const auto& resource : resources) out.push_back(resource.label);
    return out;
}

inline std::vector<std::string> action_ids(const Resource& resource) {
    std::vector<std::string> out;
    for (const auto& spec : resource.actions) out.push_back(spec.id);
    return out;
}

// Looks at direct children only and returns null when none matches. The pointer is valid as long
// as the given resource is.
inline const Resource* child(const Resource& resource, std::string_view address) {
    for (const auto& c : resource.children) {
        if (c.address == address) return &c;
    }
    return nullptr;
}

inline const Resource* top(const std::vector<Resource>& resources, std::string_view address) {
    for (const auto& r : resources) {
        if (r.address == address) return &r;
    }
    return nullptr;
}

// The document action a fixed or parameterised spec produces.
inline model::ChatAction action_of(const ActionSpec& spec,
                                   const pelk_actions::params::ActionArgs& args = {}) {
    // EXPECT_TRUE only records the failure; the early return is what keeps the lines below from
    // dereferencing a failed result.
    auto encoded = spec.produce(args);
    EXPECT_TRUE(encoded.ok());
    if (!encoded.ok()) return {};
    EXPECT_EQ(encoded->kind, "chat.action");
    auto action = model::decode_chat_action(encoded->payload_text());
    EXPECT_TRUE(action.ok()) << encoded->payload_text();
    return action.ok() ? action.value() : model::ChatAction{};
}

// Counterpart of action_of for specs that navigate or import: it expects the "chat.operation" kind
// and uses that decoder.
inline model::ChatOperation operation_of(const ActionSpec& spec,
                                         const pelk_actions::params::ActionArgs& args = {}) {
    auto encoded = spec.produce(args);
    EXPECT_TRUE(encoded.ok());
    if (!encoded.ok()) return {};
    EXPECT_EQ(encoded->kind, "chat.operation");
    auto operation = model::decode_chat_operation(encoded->payload_text());
    EXPECT_TRUE(operation.ok()) << encoded->payload_text();
    return operation.ok() ? operation.value() : model::ChatOperation{};
}

}  // namespace resources_test
