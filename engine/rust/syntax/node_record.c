/* The node table read straight from tree-sitter's subtrees. It gives what a
 * TSTreeCursor walk would report (visibility and kinds after aliases, fields
 * inherited through hidden nodes, byte offsets), for a fraction of the cost
 * of the cursor's steps. Iterative: trees can be far deeper than the stack. */
#include "node_record.h"

#include <stdbool.h>
#include <stdlib.h>
#include <string.h>

#include "language.h"
#include "subtree.h"
#include "tree.h"

typedef struct {
  Subtree parent;             /* the subtree whose children are being read */
  const TSSymbol* aliases;    /* its alias sequence, or NULL */
  const TSFieldMapEntry *fields, *fields_end; /* its production's field map */
  uint32_t child_index;
  uint32_t structural_index;  /* counts the children that are not extras */
  uint32_t start;             /* the subtree's start byte */
  uint32_t position;          /* start byte of the next child, padding excluded */
  uint32_t owner;             /* record of the nearest visible ancestor */
  TSFieldId inherited;        /* field a hidden parent passes on to what it holds */
  bool visible;
} Frame;

/* Frames start in the reader's own array: most trees are shallow, and a
 * first allocation of this size would have malloc merge the small blocks the
 * parser freed. */
typedef struct {
  Frame* items;
  size_t size, capacity;
  bool heap; /* items malloc'd, no longer the reader's array */
} Stack;

/* The steps below run once or twice for every node of every tree: inlined
 * into the loop, the reader takes about a fifth less. */
#define JEQ_STEP static inline __attribute__((always_inline))

/* Room for one more item in a malloc'd array of *capacity, *size used. */
static bool room(void** items, size_t size, size_t* capacity, size_t item_size) {
  if (size < *capacity) return true;
  const size_t grown = *capacity ? *capacity * 2 : 16;
  void* moved = realloc(*items, grown * item_size);
  if (!moved) return false;
  *items = moved;
  *capacity = grown;
  return true;
}

JEQ_STEP bool push(Stack* s, Frame f) {
  if (s->size == s->capacity) {
    const size_t grown = s->capacity * 2;
    Frame* moved = s->heap ? realloc(s->items, grown * sizeof(Frame)) : malloc(grown * sizeof(Frame));
    if (!moved) return false;
    if (!s->heap) memcpy(moved, s->items, s->size * sizeof(Frame));
    s->items = moved;
    s->capacity = grown;
    s->heap = true;
  }
  s->items[s->size++] = f;
  return true;
}

/* ts_language_public_symbol, which lies in another unit. */
JEQ_STEP TSSymbol public_symbol(const TSLanguage* lang, TSSymbol symbol) {
  return symbol == ts_builtin_sym_error ? symbol : lang->public_symbol_map[symbol];
}

/* The field of child number structural_index in the frame's subtree. */
JEQ_STEP TSFieldId own_field(const Frame* f, uint32_t structural_index) {
  for (const TSFieldMapEntry* map = f->fields; map < f->fields_end; map++)
    if (!map->inherited && map->child_index == structural_index) return map->field_id;
  return 0;
}

JEQ_STEP Frame frame_for(const TSLanguage* lang, Subtree s, uint32_t position, uint32_t owner, TSFieldId inherited,
                       bool visible) {
  Frame f = {s, ts_language_alias_sequence(lang, s.ptr->production_id), NULL, NULL, 0, 0, position, position,
             owner, inherited, visible};
  ts_language_field_map(lang, s.ptr->production_id, &f.fields, &f.fields_end);
  return f;
}

static bool add_wide(jeq_wides* w, uint32_t index, uint32_t value) {
  void* items = w->items;
  const bool ok = room(&items, w->size, &w->capacity, sizeof(jeq_wide));
  w->items = items;
  if (ok) w->items[w->size++] = (jeq_wide){index, value};
  return ok;
}

/* value in a 16-bit slot, or JEQ_WIDE there and value kept aside. */
JEQ_STEP bool narrow(uint16_t* slot, jeq_wides* w, uint32_t index, uint32_t value) {
  if (value < JEQ_WIDE) {
    *slot = (uint16_t)value;
    return true;
  }
  *slot = JEQ_WIDE;
  return add_wide(w, index, value);
}

/* Records come in index order, so a block's first record sets its start. */
JEQ_STEP bool put_start(jeq_node_record* r, uint32_t* block_starts, jeq_wides* w, uint32_t index, uint32_t start) {
  if (index % JEQ_BLOCK == 0) block_starts[index / JEQ_BLOCK] = start;
  const uint32_t base = block_starts[index / JEQ_BLOCK];
  if (start >= base && start - base < JEQ_WIDE_START) {
    r->start = (uint16_t)(start - base);
    return true;
  }
  r->start = JEQ_WIDE_START;
  return add_wide(w, index, start);
}

/* Record index of out as one node. A leaf's length is set here when it
 * holds nothing at all, else when its subtree has been read. */
JEQ_STEP bool put(jeq_node_record* out, uint32_t* block_starts, jeq_node_overflow* wide, uint32_t index, uint32_t start,
                uint32_t size, bool empty, uint32_t parent, TSSymbol symbol, TSFieldId field, bool missing,
                bool has_error) {
  jeq_node_record* r = &out[index];
  uint32_t kind = symbol == ts_builtin_sym_error ? JEQ_ERROR_KIND : symbol;
  if (kind > JEQ_ERROR_KIND || (kind == JEQ_ERROR_KIND && symbol != ts_builtin_sym_error) || field > JEQ_FIELD_MASK)
    return false;
  kind |= (uint32_t)field << JEQ_FIELD_SHIFT;
  if (missing) kind |= JEQ_NODE_MISSING;
  if (has_error) kind |= JEQ_NODE_HAS_ERROR;
  r->kind = (uint16_t)kind;
  r->extent = 1;
  return put_start(r, block_starts, &wide->start, index, start) &&
         (!empty || narrow(&r->extent, &wide->length, index, size)) &&
         narrow(&r->up, &wide->up, index, parent == JEQ_NO_NODE ? 0 : index - parent);
}

/* Where the last record written ends: a leaf's, whose values kept aside are
 * the last so far. */
static uint32_t last_end(const jeq_node_record* out, const uint32_t* block_starts, const jeq_node_overflow* wide,
                         uint32_t index) {
  const jeq_node_record* r = &out[index];
  const uint32_t offset = r->start & ~JEQ_TAIL;
  const uint32_t start = offset != JEQ_WIDE_START ? block_starts[index / JEQ_BLOCK] + offset
                                                  : wide->start.items[wide->start.size - 1].value;
  return start + (r->extent != JEQ_WIDE ? r->extent : wide->length.items[wide->length.size - 1].value);
}

/* A visible node's subtree has been read, through count. */
static bool close_node(jeq_node_record* out, const uint32_t* block_starts, jeq_node_overflow* wide, const Frame* f,
                       uint32_t count) {
  if (count - f->owner == 1) return narrow(&out[f->owner].extent, &wide->length, f->owner, f->position - f->start);
  const uint32_t leaf_end = last_end(out, block_starts, wide, count - 1);
  if (f->position < leaf_end) return false;
  if (f->position > leaf_end) {
    out[f->owner].start |= JEQ_TAIL;
    if (!add_wide(&wide->tail, f->owner, f->position - leaf_end)) return false;
  }
  return narrow(&out[f->owner].extent, &wide->size, f->owner, count - f->owner);
}

uint32_t jeq_read_node_table(const TSTree* tree, jeq_node_record* out, uint32_t* block_starts, uint32_t capacity,
                             jeq_node_overflow* wide) {
  const TSLanguage* lang = tree->language;
  const Subtree root = tree->root;
  if (capacity == 0) return JEQ_NO_NODE;
  uint32_t count = 1;
  const uint32_t root_start = ts_subtree_padding(root).bytes;
  const bool root_empty = ts_subtree_child_count(root) == 0;
  if (!put(out, block_starts, wide, 0, root_start, ts_subtree_size(root).bytes, root_empty, JEQ_NO_NODE,
           ts_language_public_symbol(lang, ts_subtree_symbol(root)), 0, ts_subtree_missing(root),
           ts_subtree_error_cost(root) > 0))
    return JEQ_NO_NODE;
  if (root_empty) return count;

  Frame frames[64];
  Stack stack = {frames, 0, sizeof frames / sizeof frames[0], false};
  if (!push(&stack, frame_for(lang, root, root_start, 0, 0, true))) return JEQ_NO_NODE;
  uint32_t result = 0;
  while (stack.size > 0) {
    Frame* f = &stack.items[stack.size - 1];
    if (f->child_index == f->parent.ptr->child_count) {
      if (f->visible && !close_node(out, block_starts, wide, f, count)) {
        result = JEQ_NO_NODE;
        break;
      }
      stack.size--;
      continue;
    }
    const Subtree* siblings = ts_subtree_children(f->parent);
    const Subtree child = siblings[f->child_index];
    /* Subtrees lie apart on the heap: the next is fetched while this one is read. */
    if (f->child_index + 1 < f->parent.ptr->child_count && !siblings[f->child_index + 1].data.is_inline)
      __builtin_prefetch(siblings[f->child_index + 1].ptr);
    if (f->child_index > 0) f->position += ts_subtree_padding(child).bytes;
    const uint32_t start = f->position;
    const uint32_t size = ts_subtree_size(child).bytes;
    const bool extra = ts_subtree_extra(child);
    const TSSymbol alias = (!extra && f->aliases) ? f->aliases[f->structural_index] : 0;
    TSFieldId field = 0;
    if (!extra) {
      field = own_field(f, f->structural_index);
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
      const TSSymbol symbol = public_symbol(lang, alias ? alias : ts_subtree_symbol(child));
      if (!put(out, block_starts, wide, index, start, size, !has_children, f->owner, symbol, field,
               ts_subtree_missing(child), ts_subtree_error_cost(child) > 0) ||
          (has_children && !push(&stack, frame_for(lang, child, start, index, 0, true)))) {
        result = JEQ_NO_NODE;
        break;
      }
    } else if (has_children && ts_subtree_visible_child_count(child) > 0) {
      /* A hidden node: what it holds belongs to the owner, after what came before. */
      if (!push(&stack, frame_for(lang, child, start, f->owner, extra ? 0 : field, false))) {
        result = JEQ_NO_NODE;
        break;
      }
    }
  }
  if (stack.heap) free(stack.items);
  return result == JEQ_NO_NODE ? JEQ_NO_NODE : count;
}
