/*
 * Maps private anonymous memory, which starts out zeroed, and turns mmap's MAP_FAILED into null
 * for the caller.
 */
#include "jeq_host/pages.hpp"

#include <sys/mman.h>

namespace jeq_host {

void* take_pages(std::size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

void give_back_pages(void* pages, std::size_t bytes) {
  if (pages) munmap(pages, bytes);
}

}  // namespace jeq_host
