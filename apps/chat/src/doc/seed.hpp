#pragma once
// The content of a document that was never seeded, and the one-time rewrite of demo
// attachments written by older versions. Each seed is one transaction: it lands whole or not
// at all, and a seeded document is left alone.

#include <string>
#include <string_view>

#include "doc/access.hpp"
#include "doc/records.hpp"

namespace doc {

// The local person and "My Workspace" with a text and a voice channel.
void seed_minimal(crdt::Document& doc, std::string_view id, std::string_view name,
                  std::string_view initials);
// Six people, three workspaces, thirteen channels, twelve messages and a call.
void seed_demo(crdt::Document& doc);
// Appends the message under a fresh "m_" id; returns insert_message's result.
std::string insert_with_new_id(crdt::Document& doc, std::string_view channel,
                               const NewMessage& message);

// Moves up to 32 "pelk-demo://" attachment paths to "blob", looking at no more than 256
// channels and 256 messages per run.
void migrate_demo_paths(crdt::Document& doc);

}  // namespace doc
