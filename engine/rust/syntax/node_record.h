#ifndef JEQ_RUST_SYNTAX_NODE_RECORD_H
#define JEQ_RUST_SYNTAX_NODE_RECORD_H
/* One visible node of a parsed file as the syntax layer keeps it, and the
 * reader that fills a table of them from a tree-sitter tree. The table is in
 * preorder: a node's subtree is the index range [self, self + size) and its
 * first child, when it has one, the next index, whose up is then 1. Every
 * tree of a scan stays in memory until its facts are written, so a record is
 * 8 bytes: distances that do not fit their slots are JEQ_WIDE and kept aside
 * by node index. Start bytes do not decrease in preorder, so a record keeps
 * its start less that of its block's first record, a block being JEQ_BLOCK
 * records in a row. A node with children keeps its size, and ends where the
 * last node of its subtree ends, a leaf, plus a tail kept aside when it holds
 * hidden text after that leaf (a raw string's closing quote); a leaf keeps its
 * length. A node's previous sibling is not kept: it is the ancestor of the
 * node just before it that shares its parent. C, because the reader walks the
 * runtime's own subtree structures. */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define JEQ_NO_NODE UINT32_MAX
#define JEQ_WIDE UINT16_MAX
#define JEQ_BLOCK 64
/* In start: the node's end has a tail kept aside; the rest is the distance,
 * JEQ_WIDE_START when kept aside. */
#define JEQ_TAIL 0x8000u
#define JEQ_WIDE_START 0x7FFFu

/* kind: the public symbol (aliases applied) in the low 9 bits, JEQ_ERROR_KIND
 * for ERROR; the field the node stands under in its parent in the next 5, 0
 * for none; then the two flags. */
enum {
  JEQ_SYMBOL_BITS = 9,
  JEQ_FIELD_SHIFT = 9,
  JEQ_FIELD_MASK = 0x1F,
  JEQ_ERROR_KIND = 0x1FF,
  JEQ_NODE_MISSING = 1 << 14,
  JEQ_NODE_HAS_ERROR = 1 << 15
};

typedef struct jeq_node_record {
  uint16_t start;  /* JEQ_TAIL, and start byte - the block's */
  uint16_t extent; /* a leaf's end byte - start byte; else the nodes in its subtree, itself included */
  uint16_t up;     /* own index - the parent's, 0 for the root */
  uint16_t kind;
} jeq_node_record;

/* A value too wide for its record, under the node's index. */
typedef struct jeq_wide {
  uint32_t index;
  uint32_t value;
} jeq_wide;

typedef struct jeq_wides {
  jeq_wide* items; /* malloc'd; the caller frees it */
  size_t size, capacity;
} jeq_wides;

/* Kept aside: starts, lengths and ups ascending by index, sizes and tails in
 * no order. */
typedef struct jeq_node_overflow {
  jeq_wides start, length, size, up, tail;
} jeq_node_overflow;

struct TSTree;

/* Writes a record for every visible node of the tree, as a tree cursor would
 * visit them, into out, which has room for capacity records, the start byte
 * of each block's first record into block_starts, which has room for one per
 * JEQ_BLOCK of capacity rounded up, and what does not fit a record into wide. Returns the count
 * written, or JEQ_NO_NODE when the tree holds more nodes than that, a symbol
 * or field does not fit, or memory ran out. */
uint32_t jeq_read_node_table(const struct TSTree* tree, jeq_node_record* out, uint32_t* block_starts,
                             uint32_t capacity, jeq_node_overflow* wide);

#ifdef __cplusplus
}
#endif

#endif
