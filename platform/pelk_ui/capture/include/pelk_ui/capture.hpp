#pragma once
// Screen-capture requests through the desktop portal (org.freedesktop.portal.ScreenCast on the
// session bus). The desktop shows its own picker; the answer arrives later on a thread of the
// request's own and is taken up by the UI thread without waiting. A granted capture is a
// PipeWire node together with the PipeWire remote the portal opened for it: the node is only
// reachable through that remote, so a capture pipeline must be given both.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace pelk_ui::capture {

struct CaptureOptions {
    bool monitors = true;  // whole screens may be picked
    bool windows = true;   // single windows may be picked
    bool cursor = true;    // the pointer is drawn into the pictures
};

class PortalSession;

// A granted capture. Keeps the portal's session open: the stream ends when it is dropped.
class CaptureGrant {
  public:
    CaptureGrant(std::uint32_t node, int pipewire_fd, std::shared_ptr<PortalSession> session);
    ~CaptureGrant();
    CaptureGrant(CaptureGrant&&) noexcept;
    CaptureGrant& operator=(CaptureGrant&&) noexcept;
    CaptureGrant(const CaptureGrant&) = delete;
    CaptureGrant& operator=(const CaptureGrant&) = delete;

    std::uint32_t node() const { return node_; }
    // The PipeWire remote's descriptor, owned by the grant (consumers duplicate it).
    int pipewire_fd() const { return fd_; }

  private:
    std::uint32_t node_ = 0;
    int fd_ = -1;
    std::shared_ptr<PortalSession> session_;
};

class CaptureRequest {
  public:
    virtual ~CaptureRequest() = default;
    // The answer once it has arrived (taken at most once), nothing while still pending. A
    // portal that goes away without answering answers a failure.
    virtual std::optional<base::Result<CaptureGrant>> try_take() = 0;
};

// Never blocks: with no session bus or no portal on it, the request answers its failure at
// once. Dropping the request before its answer closes it on the portal.
std::unique_ptr<CaptureRequest> request_screen_capture(CaptureOptions options);

// The texts of failures that callers may want to tell apart.
inline constexpr const char* kCancelledText = "the screen-capture request was cancelled";
inline constexpr const char* kAbandonedText = "the screen-capture request closed without an answer";

}  // namespace pelk_ui::capture
