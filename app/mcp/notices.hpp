#pragma once
// The session's notices from inotify: whether anything happened in the
// directories of the held scan, read without waiting at each request. The
// kernel queues an event before the write that causes it returns, so a
// change an agent made before asking is always there to read.
#include <memory>

#include "jeq_mcp/mcp.hpp"

namespace app_lib::mcp {

// Notices that always answer "maybe" when inotify cannot be had.
std::unique_ptr<jeq_mcp::Notices> inotify_notices();

}  // namespace app_lib::mcp
