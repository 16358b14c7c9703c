/*
 * Answers whether one read or write may go ahead by testing a request's access against a pair of
 * independent flags.
 */
#pragma once
// What the user may do with the document: the runtime hands one to every paint.

#include <cstdint>

namespace pelk_ui::permissions {

enum class Access : std::uint8_t { Read, Write };

struct PermissionRequest {
    Access access = Access::Read;
    static PermissionRequest read() { return {Access::Read}; }
    static PermissionRequest write() { return {Access::Write}; }
    bool operator==(const PermissionRequest&) const = default;
};

struct PermissionContext {
    // A default-constructed context allows both; the factories below fill the flags by position,
    // read first.
    bool allow_read = true;
    bool allow_write = true;

    static PermissionContext permissive() { return {true, true}; }
    static PermissionContext read_only() { return {true, false}; }
    static PermissionContext denied() { return {false, false}; }

    // Any access other than Read is judged by allow_write, so read_only() refuses write().
    bool check(const PermissionRequest& request) const {
        return request.access == Access::Read ? allow_read : allow_write;
    }
    bool operator==(const PermissionContext&) const = default;
};

}  // namespace pelk_ui::permissions
