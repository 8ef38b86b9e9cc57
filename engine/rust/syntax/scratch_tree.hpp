#pragma once
// One parse by tree-sitter whose memory is dropped at once, not block by block.
//
// A scan parses every file, in pieces, and each macro body it reads; it
// copies each tree into a node table and drops it. Freeing a tree subtree by
// subtree, and malloc's bookkeeping for the many small blocks it is made of,
// took about 15% of the parse's time. While a ScratchTree lives, what tree-sitter
// allocates on its thread is handed out from a few chunks of scratch memory,
// which go back whole when it ends: to malloc, or for a large parse, to the
// host. Only when no more memory can be had does a parse take the rest from
// malloc, and it is then freed as tree-sitter frees it.
#include <memory>
#include <string_view>

struct TSParser;
struct TSTree;

namespace jeq_rust::syntax {

class ScratchTree {
 public:
  // The tree of text, null when the parser gave up.
  explicit ScratchTree(std::string_view text);
  ScratchTree(const ScratchTree&) = delete;
  ScratchTree& operator=(const ScratchTree&) = delete;
  ~ScratchTree();

  const TSTree* get() const { return tree_; }
  explicit operator bool() const { return tree_ != nullptr; }

  // Gives the host the chunks large parses left for the next one, for when
  // no more are to come.
  static void give_back_kept();

  class Scratch;

 private:
  std::unique_ptr<Scratch> scratch_;  // the outermost one's: what its parse and those inside it take
  TSParser* parser_ = nullptr;
  TSTree* tree_ = nullptr;
  bool outermost_ = false;
};

}  // namespace jeq_rust::syntax
