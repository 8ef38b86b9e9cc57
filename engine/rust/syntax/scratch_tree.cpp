#include "rust/syntax/scratch_tree.hpp"

#include <tree_sitter/api.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "jeq_host/pages.hpp"
#include "rust/syntax/language.hpp"

namespace jeq_rust::syntax {

// Blocks handed out one after another from a few chunks, each block with its
// size just before it, for realloc. A small block tree-sitter frees is handed
// out again for one of its size: error recovery makes and drops many versions
// of the parse stack, and a large damaged file would take several times what
// it holds at once.
class ScratchTree::Scratch {
 public:
  Scratch() = default;
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() {
    for (std::size_t i = 0; i < count_; ++i) {
      const Chunk& c = chunks_[i];
      if (c.pages) give_back_chunk(c.begin, std::size_t(c.end - c.begin));
      else std::free(c.begin);
    }
  }

  // Null when no more memory can be had: the caller takes the block from malloc.
  void* take(std::size_t size) {
    const std::size_t rounded = round_up(size);
    char* block;
    if (rounded < reused_below && free_[rounded / 16]) {
      block = free_[rounded / 16];
      std::memcpy(&free_[rounded / 16], block - sizeof block, sizeof block);
    } else {
      const std::size_t need = header + rounded;
      if (std::size_t(end_ - next_) < need && !grow(need)) return nullptr;
      block = next_ + header;
      next_ += need;
    }
    std::memcpy(block - header, &size, sizeof size);
    return block;
  }
  // A block of this scratch, no longer used.
  void give_back(char* block) {
    const std::size_t rounded = round_up(size_of(block));
    if (rounded >= reused_below) return;
    // The header's second half holds the link.
    std::memcpy(block - sizeof block, &free_[rounded / 16], sizeof block);
    free_[rounded / 16] = block;
  }
  static void give_back_kept() {
    for (std::size_t c = 0; c < kept_sizes; ++c) jeq_host::give_back_pages(kept_[c].exchange(nullptr), from_malloc << c);
  }
  bool owns(const void* p) const {
    const auto* c = static_cast<const char*>(p);
    for (std::size_t i = 0; i < count_; ++i)
      if (c >= chunks_[i].begin && c < chunks_[i].end) return true;
    return false;
  }
  static std::size_t size_of(const void* block) {
    std::size_t size;
    std::memcpy(&size, static_cast<const char*>(block) - header, sizeof size);
    return size;
  }

 private:
  struct Chunk {
    char* begin;
    char* end;
    bool pages;  // from the host, not from malloc
  };
  // The header keeps the blocks 16-byte aligned, as malloc's are.
  static constexpr std::size_t header = 16, first_chunk = std::size_t(32) << 10, from_malloc = std::size_t(256) << 10;
  static std::size_t round_up(std::size_t n) { return (n + 15) & ~std::size_t(15); }
  // Each chunk as large as all before it: a parse's blocks lie in a few.
  // What most parses need comes from malloc, which keeps it for the next.
  // Past that, a large parse's chunks come from the host and leave the process
  // with the parse: from malloc, each thread would keep the most its largest
  // parse took, among the tables made after it.
  bool grow(std::size_t need) {
    const std::size_t bytes = std::max(need, std::max(first_chunk, total_));
    if (count_ == max_chunks) return false;
    const bool pages = total_ + bytes > from_malloc;
    auto* begin = static_cast<char*>(pages ? take_chunk(bytes) : std::malloc(bytes));
    if (!begin) return false;
    chunks_[count_++] = {begin, begin + bytes, pages};
    next_ = begin;
    end_ = begin + bytes;
    total_ += bytes;
    return true;
  }

  // A chunk of each size large parses take most is kept for the next, on
  // whichever thread: fresh pages cost a fault each.
  static constexpr std::size_t kept_sizes = 4;
  static inline std::atomic<char*> kept_[kept_sizes] = {};
  static std::size_t kept_class(std::size_t bytes) {
    for (std::size_t c = 0; c < kept_sizes; ++c)
      if (bytes == from_malloc << c) return c;
    return kept_sizes;
  }
  static char* take_chunk(std::size_t bytes) {
    if (const std::size_t c = kept_class(bytes); c < kept_sizes)
      if (char* p = kept_[c].exchange(nullptr, std::memory_order_acquire)) return p;
    return static_cast<char*>(jeq_host::take_pages(bytes));
  }
  static void give_back_chunk(char* p, std::size_t bytes) {
    if (const std::size_t c = kept_class(bytes); c < kept_sizes) {
      char* none = nullptr;
      if (kept_[c].compare_exchange_strong(none, p, std::memory_order_release)) return;
    }
    jeq_host::give_back_pages(p, bytes);
  }

  // Doubling, more than any address space holds.
  static constexpr std::size_t max_chunks = 48;
  // Subtrees, stack nodes and short arrays.
  static constexpr std::size_t reused_below = 2048;
  Chunk chunks_[max_chunks];
  char* free_[reused_below / 16] = {};  // by size / 16, linked through their headers
  std::size_t count_ = 0, total_ = 0;
  char* next_ = nullptr;
  char* end_ = nullptr;
};

namespace {

using Scratch = ScratchTree::Scratch;

// What the allocator reads on every call: plain, so that no thread needs a
// destructor run at its exit.
struct ThreadScratch {
  Scratch* scratch;  // the outermost ScratchTree's while one lives on the thread
  bool spilled;      // some block of this parse came from malloc
};
thread_local ThreadScratch this_thread{nullptr, false};

// As tree-sitter's own default: a parse cannot go on without its memory.
void* checked(void* p, std::size_t size) {
  if (!p && size > 0) {
    std::fprintf(stderr, "tree-sitter: out of memory\n");
    std::abort();
  }
  return p;
}

void* scratch_malloc(std::size_t size) {
  ThreadScratch& t = this_thread;
  if (t.scratch) {
    if (void* p = t.scratch->take(size)) return p;
    t.spilled = true;
  }
  return checked(std::malloc(size), size);
}

void* scratch_calloc(std::size_t count, std::size_t size) {
  ThreadScratch& t = this_thread;
  if (t.scratch && (size == 0 || count <= SIZE_MAX / size)) {
    if (void* p = t.scratch->take(count * size)) return std::memset(p, 0, count * size);
    t.spilled = true;
  }
  return checked(std::calloc(count, size), count * size);
}

void* scratch_realloc(void* p, std::size_t size) {
  ThreadScratch& t = this_thread;
  if (t.scratch && (!p || t.scratch->owns(p))) {
    void* moved = scratch_malloc(size);
    if (p) {
      std::memcpy(moved, p, std::min(size, Scratch::size_of(p)));
      t.scratch->give_back(static_cast<char*>(p));
    }
    return moved;
  }
  return checked(std::realloc(p, size), size);
}

void scratch_free(void* p) {
  ThreadScratch& t = this_thread;
  if (t.scratch && p && t.scratch->owns(p)) return t.scratch->give_back(static_cast<char*>(p));
  std::free(p);
}

void install() { ts_set_allocator(scratch_malloc, scratch_calloc, scratch_realloc, scratch_free); }

// At load, before other threads run: setting it later could race a parse
// elsewhere. Until it is set, tree-sitter's blocks all come from malloc.
bool installed = (install(), true);

}  // namespace

ScratchTree::ScratchTree(std::string_view text) {
  if (!installed) install();  // a static initializer of another unit parsing before this one's ran
  ThreadScratch& t = this_thread;
  // One inside another takes its memory from the outer one's, dropped with it.
  outermost_ = t.scratch == nullptr;
  if (outermost_) {
    scratch_ = std::make_unique<Scratch>();
    t.scratch = scratch_.get();
    t.spilled = false;
  }
  parser_ = ts_parser_new();
  ts_parser_set_language(parser_, rust_language());
  tree_ = ts_parser_parse_string(parser_, nullptr, text.data(), static_cast<std::uint32_t>(text.size()));
}

void ScratchTree::give_back_kept() { Scratch::give_back_kept(); }

ScratchTree::~ScratchTree() {
  ThreadScratch& t = this_thread;
  if (t.spilled) {
    // Blocks from malloc are among the scratch ones: freed one by one.
    if (tree_) ts_tree_delete(tree_);
    ts_parser_delete(parser_);
  } else {
    // The grammar's scanner keeps its state in memory of its own: a reset frees it.
    ts_parser_reset(parser_);
  }
  // Every block goes back at once with its chunk: to malloc, for the thread's
  // other work between parses, or to the host or the kept chunks.
  if (outermost_) t.scratch = nullptr;
}

}  // namespace jeq_rust::syntax
