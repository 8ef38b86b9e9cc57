/* The node table read straight from tree-sitter's subtrees. It gives what a
 * TSTreeCursor walk would report (visibility and kinds after aliases, fields
 * inherited through hidden nodes, byte offsets), for a fraction of the cost
 * of the cursor's steps. Iterative: trees can be far deeper than the stack. */
#include "node_record.h"

#include <stdbool.h>
#include <stdlib.h>

#include "language.h"
#include "subtree.h"
#include "tree.h"

typedef struct {
  Subtree parent;             /* the subtree whose children are being read */
  const TSSymbol* aliases;    /* its alias sequence, or NULL */
  uint32_t child_index;
  uint32_t structural_index;  /* counts the children that are not extras */
  uint32_t position;          /* start byte of the next child, padding excluded */
  uint32_t owner;             /* record of the nearest visible ancestor */
  uint32_t last_child;        /* owner's child read last, while this frame is the owner's own */
  TSFieldId inherited;        /* field a hidden parent passes on to what it holds */
  bool visible;
} Frame;

typedef struct {
  Frame* items;
  size_t size, capacity;
} Stack;

static bool push(Stack* s, Frame f) {
  if (s->size == s->capacity) {
    const size_t capacity = s->capacity ? s->capacity * 2 : 64;
    Frame* items = realloc(s->items, capacity * sizeof(Frame));
    if (!items) return false;
    s->items = items;
    s->capacity = capacity;
  }
  s->items[s->size++] = f;
  return true;
}

/* The field of child number structural_index in a subtree of this production. */
static TSFieldId own_field(const TSLanguage* lang, uint16_t production_id, uint32_t structural_index) {
  const TSFieldMapEntry *map, *end;
  ts_language_field_map(lang, production_id, &map, &end);
  for (; map < end; map++)
    if (!map->inherited && map->child_index == structural_index) return map->field_id;
  return 0;
}

static Frame frame_for(const TSLanguage* lang, Subtree s, uint32_t position, uint32_t owner, TSFieldId inherited,
                       bool visible) {
  Frame f = {s, ts_language_alias_sequence(lang, s.ptr->production_id), 0, 0, position, owner, JEQ_NO_NODE,
             inherited, visible};
  return f;
}

uint32_t jeq_read_node_table(const TSTree* tree, jeq_node_record* out, uint32_t capacity) {
  const TSLanguage* lang = tree->language;
  const Subtree root = tree->root;
  if (capacity == 0) return JEQ_NO_NODE;
  uint32_t count = 0;
  {
    jeq_node_record* r = &out[count++];
    r->start_byte = ts_subtree_padding(root).bytes;
    r->end_byte = r->start_byte + ts_subtree_size(root).bytes;
    r->parent = JEQ_NO_NODE;
    r->prev = JEQ_NO_NODE;
    r->end = 1;
    r->symbol = ts_language_public_symbol(lang, ts_subtree_symbol(root));
    r->field = 0;
    r->flags = (uint8_t)((ts_subtree_named(root) ? JEQ_NODE_NAMED : 0) | (ts_subtree_missing(root) ? JEQ_NODE_MISSING : 0) |
                         (ts_subtree_error_cost(root) > 0 ? JEQ_NODE_HAS_ERROR : 0));
  }
  if (ts_subtree_child_count(root) == 0) return count;

  Stack stack = {NULL, 0, 0};
  if (!push(&stack, frame_for(lang, root, out[0].start_byte, 0, 0, true))) return JEQ_NO_NODE;
  uint32_t result = 0;
  while (stack.size > 0) {
    Frame* f = &stack.items[stack.size - 1];
    if (f->child_index == f->parent.ptr->child_count) {
      if (f->visible) out[f->owner].end = count;
      stack.size--;
      /* A hidden frame shares its owner's sibling chain with the frame below. */
      if (!f->visible && stack.size > 0) stack.items[stack.size - 1].last_child = f->last_child;
      continue;
    }
    const Subtree child = ts_subtree_children(f->parent)[f->child_index];
    if (f->child_index > 0) f->position += ts_subtree_padding(child).bytes;
    const uint32_t start = f->position;
    const uint32_t size = ts_subtree_size(child).bytes;
    const bool extra = ts_subtree_extra(child);
    const TSSymbol alias = (!extra && f->aliases) ? f->aliases[f->structural_index] : 0;
    TSFieldId field = 0;
    if (!extra) {
      field = own_field(lang, f->parent.ptr->production_id, f->structural_index);
      if (!field && !f->visible) field = f->inherited;
      f->structural_index++;
    }
    f->child_index++;
    f->position += size;
    const bool has_children = ts_subtree_child_count(child) > 0;

    if (ts_subtree_visible(child) || alias) {
      if (count == capacity) {
        result = JEQ_NO_NODE;
        break;
      }
      const uint32_t index = count++;
      jeq_node_record* r = &out[index];
      const TSSymbol symbol = alias ? alias : ts_subtree_symbol(child);
      const bool named = alias ? ts_language_symbol_metadata(lang, alias).named : ts_subtree_named(child);
      r->start_byte = start;
      r->end_byte = start + size;
      r->parent = f->owner;
      r->prev = f->last_child;
      r->end = index + 1;
      r->symbol = ts_language_public_symbol(lang, symbol);
      r->field = (uint8_t)field;
      r->flags = (uint8_t)((named ? JEQ_NODE_NAMED : 0) | (ts_subtree_missing(child) ? JEQ_NODE_MISSING : 0) |
                           (ts_subtree_error_cost(child) > 0 ? JEQ_NODE_HAS_ERROR : 0));
      f->last_child = index;
      if (has_children && !push(&stack, frame_for(lang, child, start, index, 0, true))) {
        result = JEQ_NO_NODE;
        break;
      }
    } else if (has_children && ts_subtree_visible_child_count(child) > 0) {
      /* A hidden node: what it holds belongs to the owner, after what came before. */
      Frame inner = frame_for(lang, child, start, f->owner, extra ? 0 : field, false);
      inner.last_child = f->last_child;
      if (!push(&stack, inner)) {
        result = JEQ_NO_NODE;
        break;
      }
    }
  }
  free(stack.items);
  return result == JEQ_NO_NODE ? JEQ_NO_NODE : count;
}
