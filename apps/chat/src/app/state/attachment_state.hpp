#pragma once
// The app object's AttachmentState record (ChatApp.attaching): the fields, who sets them and when.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/state/attachment_jobs.hpp"
#include "base/bounded_queue.hpp"
#include "pelk_ui/wake.hpp"

namespace app {

// The attachment panel's folder listing and the imports under way. Set when the panel or an
// import starts (app/attachments/attachments.cpp) and when sync takes the background jobs'
// replies off their queues.
struct AttachmentState {
    base::BoundedQueue<ImportReply> import_channel{kJobChannelCapacity,
                                                   pelk_ui::wake::request_wake};
    base::BoundedQueue<PickerReply> picker_channel{kJobChannelCapacity,
                                                   pelk_ui::wake::request_wake};
    std::optional<std::uint64_t> pending_listing;
    std::vector<FolderEntry> attachment_listing;
    std::optional<PendingImport> pending_import;
    std::uint64_t import_request_counter = 0;
    std::uint64_t picker_request_counter = 0;
    // The panel's status: the listing's progress or why an import failed.
    std::optional<std::string> status_line;
};

}  // namespace app
