#ifndef JEQ_RUST_SYNTAX_NODE_RECORD_H
#define JEQ_RUST_SYNTAX_NODE_RECORD_H
/* One visible node of a parsed file as the syntax layer keeps it, and the
 * reader that fills a table of them from a tree-sitter tree. The table is in
 * preorder: a node's subtree is the index range [self, end) and its first
 * child, when it has one, the next index. C, because the reader walks the
 * runtime's own subtree structures. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define JEQ_NO_NODE UINT32_MAX

enum { JEQ_NODE_NAMED = 1, JEQ_NODE_MISSING = 2, JEQ_NODE_HAS_ERROR = 4 };

typedef struct jeq_node_record {
  uint32_t start_byte;
  uint32_t end_byte;
  uint32_t parent; /* JEQ_NO_NODE for the root */
  uint32_t prev;   /* the previous sibling, or JEQ_NO_NODE */
  uint32_t end;    /* one past the subtree's last node */
  uint16_t symbol; /* public symbol, aliases applied */
  uint8_t field;   /* the field the node stands under in its parent, 0 for none */
  uint8_t flags;   /* JEQ_NODE_* */
} jeq_node_record;

struct TSTree;

/* Writes a record for every visible node of the tree, as a tree cursor would
 * visit them, into out, which has room for capacity records. Returns the
 * count written, or JEQ_NO_NODE when the tree holds more nodes than that. */
uint32_t jeq_read_node_table(const struct TSTree* tree, jeq_node_record* out, uint32_t capacity);

#ifdef __cplusplus
}
#endif

#endif
