#pragma once
// Memory taken from the host in whole pages, for large blocks that live
// briefly. Given back, it leaves the process at once, where malloc would keep
// it among its free blocks, resident, for later. The wasm build's memory only
// grows, so there these are malloc and free.
#include <cstddef>

namespace jeq_host {

// bytes of memory, null when the host has none.
[[nodiscard]] void* take_pages(std::size_t bytes);
// What take_pages(bytes) gave.
void give_back_pages(void* pages, std::size_t bytes);

}  // namespace jeq_host
