#include "rust/syntax/tree.hpp"

#include <tree_sitter/api.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "rust/syntax/kind_map.hpp"
#include "rust/syntax/scratch_tree.hpp"
#include "rust/syntax/strings.hpp"
#include "rust/syntax/tokens.hpp"

namespace jeq_rust::syntax {

namespace {

// The tree's nodes into table, whose room is reused; false when they do not fit one.
bool fill_table(const TSTree* tree, NodeTable& table) {
  const std::uint32_t count = ts_node_descendant_count(ts_tree_root_node(tree));
  if (!table.nodes.resize(count)) return false;
  table.block_starts.resize((std::size_t(count) + JEQ_BLOCK - 1) / JEQ_BLOCK);
  jeq_node_overflow wide{};
  const bool read = jeq_read_node_table(tree, table.nodes.data(), table.block_starts.data(), count, &wide) == count;
  const auto keep = [](jeq_wides& from, std::vector<jeq_wide>& to) {
    to.assign(from.items, from.items + from.size);
    std::free(from.items);
  };
  keep(wide.start, table.wide_start);
  keep(wide.length, table.wide_length);
  keep(wide.size, table.wide_size);
  keep(wide.up, table.wide_up);
  keep(wide.tail, table.wide_tail);
  // Sizes and tails are known when a subtree ends, so they come in postorder.
  std::ranges::sort(table.wide_size, {}, &jeq_wide::index);
  std::ranges::sort(table.wide_tail, {}, &jeq_wide::index);
  return read;
}

}  // namespace

std::unique_ptr<NodeTable> read_tree(const TSTree* tree, std::unique_ptr<Source> source) {
  auto table = std::make_unique<NodeTable>();
  table->source = std::move(source);
  if (!fill_table(tree, *table)) return nullptr;
  return table;
}

std::unique_ptr<NodeTable> copy_table(const NodeTable& from, std::unique_ptr<Source> source) {
  auto table = std::make_unique<NodeTable>();
  if (!table->nodes.resize(from.nodes.size())) return nullptr;
  if (from.nodes.size() > 0) std::copy_n(&from.nodes[0], from.nodes.size(), table->nodes.data());
  table->block_starts = from.block_starts;
  table->wide_start = from.wide_start;
  table->wide_length = from.wide_length;
  table->wide_size = from.wide_size;
  table->wide_up = from.wide_up;
  table->wide_tail = from.wide_tail;
  table->source = std::move(source);
  return table;
}

namespace {

// Rust counts U+0085, U+200E, U+200F, U+2028 and U+2029 as white space; the
// grammar does not.
void blank_rust_spaces(std::string_view text, std::optional<std::string>& out) {
  // The lead bytes of those five, found by a plain loop: find_first_of asks
  // memchr of its set once per byte of the text.
  const auto next_lead = [text](std::size_t from) {
    for (std::size_t i = from; i < text.size(); ++i)
      if (text[i] == '\xC2' || text[i] == '\xE2') return i;
    return std::string_view::npos;
  };
  for (std::size_t i = next_lead(0); i != std::string_view::npos && i + 1 < text.size(); i = next_lead(i + 1)) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    std::size_t width = 0;
    if (b(i) == 0xC2 && b(i + 1) == 0x85)
      width = 2;
    else if (b(i) == 0xE2 && i + 2 < text.size() && b(i + 1) == 0x80 &&
             (b(i + 2) == 0x8E || b(i + 2) == 0x8F || b(i + 2) == 0xA8 || b(i + 2) == 0xA9))
      width = 3;
    if (width == 0) continue;
    if (!out) out.emplace(text);
    out->replace(i, width, width, ' ');
  }
}

std::size_t skip_space(std::string_view text, std::size_t i) {
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
  return i;
}

// The word at i, when it stands alone: not part of a longer identifier.
bool word_at(std::string_view text, std::size_t i, std::string_view word) {
  return text.substr(i, word.size()) == word && (i == 0 || !word_char(text[i - 1])) &&
         (i + word.size() == text.size() || !word_char(text[i + word.size()]));
}

// Edition 2024 keywords the grammar does not know: the `unsafe` of
// `unsafe extern "C" {` and the `safe` of `safe fn` / `safe static` in such
// a block. Neither changes what the items are.
void blank_2024_keywords(std::string_view text, std::optional<std::string>& out) {
  const auto blank = [&](std::size_t at, std::size_t width) {
    if (!out) out.emplace(text);
    out->replace(at, width, width, ' ');
  };
  for (std::size_t i = text.find("safe"); i != std::string_view::npos; i = text.find("safe", i + 4)) {
    if (i >= 2 && word_at(text, i - 2, "unsafe")) {
      std::size_t j = skip_space(text, i + 4);
      if (!word_at(text, j, "extern")) continue;
      j = skip_space(text, j + 6);
      if (j < text.size() && text[j] == '"') {
        const std::size_t close = text.find('"', j + 1);
        if (close == std::string_view::npos) continue;
        j = skip_space(text, close + 1);
      }
      if (j < text.size() && text[j] == '{') blank(i - 2, 6);
    } else if (word_at(text, i, "safe")) {
      const std::size_t j = skip_space(text, i + 4);
      if (word_at(text, j, "fn") || word_at(text, j, "static")) blank(i, 4);
    }
  }
}

// A cargo script's front matter: a fence of three or more dashes on the first
// line (after a `#!` line), through the line of the same fence. Its line ends
// stay, so lines keep their numbers.
void blank_front_matter(std::string_view text, std::optional<std::string>& out) {
  std::size_t start = 0;
  if (text.starts_with("#!") && !text.starts_with("#![")) {
    start = text.find('\n');
    if (start == std::string_view::npos) return;
    ++start;
  }
  std::size_t dashes = 0;
  while (start + dashes < text.size() && text[start + dashes] == '-') ++dashes;
  if (dashes < 3) return;
  const std::string fence(dashes, '-');
  std::size_t end = std::string_view::npos;
  for (std::size_t line = text.find('\n', start); line != std::string_view::npos; line = text.find('\n', line + 1)) {
    const std::size_t next = line + 1;
    if (text.substr(next, dashes) != fence) continue;
    std::size_t after = next + dashes;
    while (after < text.size() && (text[after] == ' ' || text[after] == '\t' || text[after] == '\r')) ++after;
    if (after == text.size() || text[after] == '\n') {
      end = after;
      break;
    }
  }
  if (end == std::string_view::npos) return;
  if (!out) out.emplace(text);
  for (std::size_t i = start; i < end; ++i)
    if ((*out)[i] != '\n') (*out)[i] = ' ';
}

// What the parser reads in place of the text: a copy in which what the
// grammar does not know but Rust reads as nothing (above) is turned into
// spaces of the same byte length, so every offset, and every node's text read
// from the original, stays as it was. Nothing when the text holds none.
std::optional<std::string> mended(std::string_view text) {
  std::optional<std::string> out;
  blank_rust_spaces(text, out);
  blank_2024_keywords(text, out);
  blank_front_matter(text, out);
  return out;
}

}  // namespace

// Macro bodies repeat, within a file most of all (`("{}", e)`, `(x)`), and a
// parse of even a short text costs many times a copy of its table. Only short
// pieces are kept, and all are dropped when they fill their budget.
class PieceTables {
 public:
  const NodeTable* find(std::string_view text) const {
    if (text.size() > max_text) return nullptr;
    const auto at = kept_.find(text);
    return at == kept_.end() ? nullptr : at->second.get();
  }
  void keep(const NodeTable& table) {
    const std::string_view text = table.source->text;
    if (text.size() > max_text) return;
    const std::size_t bytes = text.size() + sizeof(NodeRecord) * std::size_t(table.nodes.size()) + 128;
    if (used_ + bytes > budget) {
      kept_.clear();
      used_ = 0;
    }
    if (auto copy = copy_table(table, nullptr)) {
      kept_.emplace(std::string(text), std::move(copy));
      used_ += bytes;
    }
  }

 private:
  static constexpr std::size_t max_text = 2048, budget = 1u << 20;
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, std::unique_ptr<NodeTable>, Hash, std::equal_to<>> kept_;
  std::size_t used_ = 0;
};

Parser::Parser(std::uint32_t piece_bytes) : piece_bytes_(piece_bytes), pieces_(std::make_unique<PieceTables>()) {}
Parser::~Parser() = default;

std::expected<Tree, std::string> Parser::parse_unchecked(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (text.size() > UINT32_MAX / 2) return std::unexpected("file too large to parse");
  return parse_piece(std::make_unique<Source>(std::string(text)));
}

namespace {

// Where a raw string that starts at i ("r#\"" or "r\"") ends, or npos when
// none starts there.
std::size_t raw_string_end(std::string_view text, std::size_t i) {
  std::size_t j = i + 1, hashes = 0;
  while (j < text.size() && text[j] == '#') ++j, ++hashes;
  if (j >= text.size() || text[j] != '"') return std::string_view::npos;
  const std::string close = "\"" + std::string(hashes, '#');
  const std::size_t end = text.find(close, j + 1);
  return end == std::string_view::npos ? text.size() : end + close.size();
}

// 1 for the bytes of a word (word_char), 2 for a space or tab, else 0.
constexpr auto run_class = [] {
  std::array<std::uint8_t, 256> classes{};
  for (int c = 0; c < 256; ++c) classes[c] = word_char(static_cast<char>(c)) ? 1 : c == ' ' || c == '\t' ? 2 : 0;
  return classes;
}();

// Steps over text as code, without parsing: step(i, next, depth) for each
// byte of code, and once for each string, comment, character literal, word or
// run of spaces and tabs, which ends before next; depth counts the braces open
// before i. Braces in strings and comments do not count. Stops when step
// returns false.
template <class Step>
void walk_code(std::string_view text, Step&& step) {
  long depth = 0;
  const std::size_t size = text.size();
  for (std::size_t i = 0; i < size;) {
    const char c = text[i];
    std::size_t next = i + 1;
    switch (c) {
      case '/':
        if (i + 1 < size && text[i + 1] == '/') {
          next = text.find('\n', i);
          if (next == std::string_view::npos) next = size;
        } else if (i + 1 < size && text[i + 1] == '*') {
          int open = 1;
          for (next = i + 2; next < size && open > 0; ++next) {
            if (text.substr(next, 2) == "/*") ++open, ++next;
            else if (text.substr(next, 2) == "*/") --open, ++next;
          }
        }
        break;
      case '"':
        for (next = i + 1; next < size && text[next] != '"'; ++next)
          if (text[next] == '\\') ++next;
        ++next;
        break;
      case 'r':
      case 'b': {
        // A raw string, r"..", r#".."# or br"..", where no word runs into it.
        const std::size_t r = c == 'b' && i + 1 < size && text[i + 1] == 'r' ? i + 1 : i;
        if (text[r] == 'r' && (i == 0 || !word_char(text[i - 1]))) {
          const std::size_t end = raw_string_end(text, r);
          if (end != std::string_view::npos) next = end;
        }
        break;
      }
      case '\'':
        // A character literal, not a lifetime: '\..' or one character then '.
        if (i + 1 < size && text[i + 1] == '\\') {
          next = text.find('\'', i + 3);
          next = next == std::string_view::npos ? size : next + 1;
        } else {
          std::size_t width = 1;
          while (i + 1 + width < size && (static_cast<unsigned char>(text[i + 1 + width]) & 0xC0) == 0x80) ++width;
          if (i + 1 + width < size && text[i + 1 + width] == '\'') next = i + 2 + width;
        }
        break;
      default:
        break;
    }
    // Past its first byte a word or a run of blanks holds nothing a step
    // reads, so it is one step: most of a file's bytes are in them.
    if (const std::uint8_t run = run_class[static_cast<unsigned char>(c)]; run != 0 && next == i + 1)
      while (next < size && run_class[static_cast<unsigned char>(text[next])] == run) ++next;
    next = std::min(next, size);
    if (!step(i, next, depth)) return;
    if (c == '{' || c == '}') depth += c == '{' ? 1 : -1;
    i = next;
  }
}

// Offsets in text where an item starts on a line of its own right after one
// that closed an item, at the outermost level, about every `every` bytes; with
// indented, after the line's indentation. A guess: a wrong one shows as damage
// when the piece before it is parsed.
std::vector<std::uint32_t> item_breaks(std::string_view text, std::uint32_t every, bool indented) {
  static constexpr std::array<std::string_view, 16> starts = {
      "fn ", "pub ", "pub(", "impl", "struct ", "enum ", "mod ", "use ", "trait ", "const ", "static ",
      "type ", "unsafe ", "macro_rules!", "#[", "///"};
  std::vector<std::uint32_t> out;
  std::uint32_t last = 0;
  std::size_t line = 0;
  bool closed = false;  // the last line with code on it closed an item at depth 0
  walk_code(text, [&](std::size_t i, std::size_t next, long depth) {
    if (i == line && depth == 0 && closed && i - last >= every) {
      std::size_t at = i;
      while (indented && at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
      const std::string_view rest = text.substr(at);
      if (std::ranges::any_of(starts, [rest](std::string_view w) { return rest.starts_with(w); })) {
        out.push_back(static_cast<std::uint32_t>(i));
        last = static_cast<std::uint32_t>(i);
      }
    }
    const char c = text[i];
    if (c == '\n') line = next;
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && !(c == '/' && next > i + 1))
      closed = depth - (c == '}' ? 1 : 0) == 0 && (c == '}' || c == ';');
    return true;
  });
  return out;
}

// Where the item that text ends with starts: past the comments and
// attributes before it, which are nodes of their own.
std::size_t item_start(std::string_view text) {
  std::size_t start = 0;
  long brackets = -1;  // inside an attribute when not negative
  walk_code(text, [&](std::size_t i, std::size_t next, long) {
    const char c = text[i];
    if (brackets >= 0) {
      if (c == '[') ++brackets;
      else if (c == ']' && --brackets == 0) brackets = -1;
      return true;
    }
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || (c == '/' && next > i + 1)) return true;
    if (c == '#') {
      brackets = 0;
      return true;
    }
    start = i;
    return false;
  });
  return start;
}

// The first item in [from, to) whose braces hold more than `over` bytes: where
// its text may start (after the `;` or `}` at depth 0 before it), its `{` and its `}`.
struct Body {
  std::uint32_t head, open, close;
};
std::optional<Body> big_body(std::string_view text, std::uint32_t from, std::uint32_t to, std::uint32_t over) {
  std::uint32_t head = from, open = from;
  std::optional<Body> found;
  walk_code(text.substr(from, to - from), [&](std::size_t i, std::size_t next, long depth) {
    if (next != i + 1) return true;
    const char c = text[from + i];
    const auto at = static_cast<std::uint32_t>(from + i);
    if (depth == 0 && c == '{') open = at;
    if (depth == 0 && c == ';') head = at + 1;
    if (depth == 1 && c == '}') {
      if (at - open > over) found = Body{head, open, at};
      head = at + 1;
    }
    return !found;
  });
  return found;
}

std::uint16_t narrow(std::vector<jeq_wide>& wide, std::uint32_t index, std::uint32_t value) {
  if (value < JEQ_WIDE) return static_cast<std::uint16_t>(value);
  wide.push_back({index, value});
  return JEQ_WIDE;
}

// Sets a distance of a record made before others were kept aside: in its
// slot, or in its place among them.
void set_distance(std::uint16_t& slot, std::vector<jeq_wide>& wide, std::uint32_t index, std::uint32_t value) {
  const auto at = std::ranges::lower_bound(wide, index, {}, &jeq_wide::index);
  const bool kept = at != wide.end() && at->index == index;
  if (value < JEQ_WIDE) {
    slot = static_cast<std::uint16_t>(value);
    if (kept) wide.erase(at);
  } else {
    slot = JEQ_WIDE;
    if (kept) at->value = value;
    else wide.insert(at, {index, value});
  }
}

// Adds the subtrees [first, last) of a piece's table, siblings whose text is
// shift bytes into the file's, to the end of table under its node parent;
// false when memory ran out. Records keep their distances (extent, up) and
// tail marks, so they are copied with their start moved; only the siblings get
// a new parent. The root's start is set before the first piece is added.
bool append_items(NodeTable& table, std::uint32_t parent, const NodeTable& piece, std::uint32_t first,
                  std::uint32_t last, std::uint32_t shift) {
  const std::uint32_t base = table.nodes.size();
  if (!table.nodes.resize(base + (last - first))) return false;
  auto wide_up = std::ranges::lower_bound(piece.wide_up, first, {}, &jeq_wide::index);
  std::uint32_t next_sibling = first;
  for (std::uint32_t j = first; j < last; ++j) {
    const std::uint32_t i = base + (j - first);
    NodeRecord r = piece.nodes[j];
    while (wide_up != piece.wide_up.end() && wide_up->index < j) ++wide_up;
    if (j == next_sibling) {
      next_sibling = piece.end(j);
      r.up = narrow(table.wide_up, i, i - parent);
    } else if (r.up == JEQ_WIDE) {
      table.wide_up.push_back({i, wide_up->value});
    }
    table.nodes[i] = r;
    table.put_start(i, piece.start_byte(j) + shift);
  }
  for (const auto& [from, to] : {std::pair{&piece.wide_length, &table.wide_length},
                                 std::pair{&piece.wide_size, &table.wide_size}, std::pair{&piece.wide_tail, &table.wide_tail}})
    for (const jeq_wide& w : *from)
      if (w.index >= first && w.index < last) to->push_back({w.index - first + base, w.value});
  return true;
}

// The file's table as its pieces are added in source order, under its root.
// parse(text) is a clean piece's table, or nothing; it holds until the next parse.
template <class Parse>
class Assembly {
 public:
  // Where a run's nodes go: under the table's node parent. A run inside
  // items' bodies is read between prefix, the heads of those items, and
  // suffix, their closing braces, so that it parses as it does there.
  struct Context {
    std::uint32_t parent = 0;
    std::string prefix, suffix;
  };

  Assembly(std::string_view text, std::uint32_t piece_bytes, const Parse& parse)
      : text_(text), piece_bytes_(piece_bytes), parse_(parse) {
    // Room for a node per three bytes, more than most code holds and less
    // than dense code, so that the records move at most once or twice as
    // pieces are added; what is left over is given back.
    (void)table_->nodes.make_room(static_cast<std::uint32_t>(text.size() / 3));
  }

  std::unique_ptr<NodeTable> take() { return std::move(table_); }

  // The items of text[from, to) as pieces of about piece_bytes; false when a
  // piece is damaged or memory ran out.
  bool add_run(std::uint32_t from, std::uint32_t to, const Context& c) {
    while (from < to) {
      // An item whose body would be a piece many times the others' size is
      // parsed around its body, and the body a run of its items at a time.
      const std::uint32_t over = 2 * piece_bytes_;
      const auto body = to - from > over ? big_body(text_, from, to, over) : std::nullopt;
      const Added added = body ? add_body(from, *body, c) : Added::not_a_body;
      if (added == Added::failed) return false;
      if (added == Added::done) {
        from = body->close + 1;
        continue;
      }
      const std::string_view run = text_.substr(from, to - from);
      const auto piece = c.prefix.empty() ? parse_(run) : parse_(c.prefix + std::string(run) + c.suffix);
      const auto items = piece ? inside(*piece, c, run.size()) : std::nullopt;
      if (!items || !root_from(*piece)) return false;
      if (c.prefix.empty()) root_end_ = from + piece->end_byte(0);
      return append_items(*table_, c.parent, *piece, items->first, items->last,
                          from - static_cast<std::uint32_t>(c.prefix.size()));
    }
    return true;
  }

  // The text of `size` bytes at `at`, cut at its item breaks, a run at a time.
  bool add_runs(std::uint32_t at, std::uint32_t size, const std::vector<std::uint32_t>& breaks, const Context& c) {
    for (std::size_t k = 0; k <= breaks.size(); ++k)
      if (!add_run(at + (k == 0 ? 0 : breaks[k - 1]), at + (k == breaks.size() ? size : breaks[k]), c)) return false;
    return true;
  }

  // Gives the root its extent once every piece is in.
  void close_root() {
    NodeRecord& root = table_->nodes[0];
    root.kind = root_kind_;
    root.up = 0;
    if (!table_->has_children(0)) {
      set_distance(root.extent, table_->wide_length, 0, root_end_ - table_->start_byte(0));
      return;
    }
    set_distance(root.extent, table_->wide_size, 0, table_->nodes.size());
    // What follows the last item (trailing space) is the root's own.
    const std::uint32_t tail = root_end_ - table_->end_byte(table_->nodes.size() - 1);
    root.start = static_cast<std::uint16_t>(tail > 0 ? root.start | JEQ_TAIL : root.start & ~JEQ_TAIL);
    if (tail > 0) table_->wide_tail.insert(table_->wide_tail.begin(), {0, tail});
  }

 private:
  enum class Added { done, not_a_body, failed };
  struct Range {
    std::uint32_t first, last;
  };

  // The records of a clean piece that stand for the run of `length` bytes
  // between the context's prefix and suffix: the root's children, or those of
  // the list the prefix opens, less its braces; nothing when it reads otherwise.
  static std::optional<Range> inside(const NodeTable& piece, const Context& c, std::size_t length) {
    const std::uint32_t count = piece.nodes.size();
    if (c.prefix.empty()) return Range{1, count};
    const auto open = static_cast<std::uint32_t>(c.prefix.size() - 1);
    for (std::uint32_t i = 1; i < count && piece.start_byte(i) <= open; ++i)
      if (piece.start_byte(i) == open && Symbol{piece.symbol(i)} == kind::declaration_list)
        return piece.end_byte(i) == c.prefix.size() + length + 1 ? std::optional(Range{i + 2, piece.end(i) - 1})
                                                                  : std::nullopt;
    return std::nullopt;
  }

  // The first piece read gives the root its start and kind.
  bool root_from(const NodeTable& piece) {
    if (table_->nodes.size() > 0) return true;
    if (!table_->nodes.resize(1)) return false;
    root_kind_ = piece.nodes[0].kind;
    table_->nodes[0].start = 0;
    table_->nodes[0].up = 0;
    table_->put_start(0, piece.start_byte(0));
    return true;
  }

  // The item from `from` through the body's `}`: the text before the body with
  // an empty one, then the body's runs inside the item's head.
  Added add_body(std::uint32_t from, const Body& body, const Context& c) {
    // Only these items hold a list of items; a function's or a type's body
    // is not read again, nor parsed, to find that out.
    const std::string_view head = text_.substr(body.head, body.open - body.head);
    const auto names = [head](std::string_view word) {
      for (std::size_t at = head.find(word); at != std::string_view::npos; at = head.find(word, at + 1))
        if (word_at(head, at, word)) return true;
      return false;
    };
    if (!names("mod") && !names("impl") && !names("trait") && !names("extern")) return Added::not_a_body;
    const std::string_view before = text_.substr(from, body.open + 1 - from);
    const auto shell = parse_(c.prefix + std::string(before) + "}" + c.suffix);
    const auto items = shell ? inside(*shell, c, before.size() + 1) : std::nullopt;
    if (!items || items->last <= items->first) return Added::not_a_body;
    // The list the shell's last item ends with, empty, a child of that item.
    const std::uint32_t brace = items->last - 1;
    const std::uint32_t shell_list = shell->parent(brace);
    const std::uint32_t around = c.prefix.empty() ? 0 : items->first - 2;
    if (shell_list == no_node || shell_list != brace - 2 || !(Symbol{shell->symbol(shell_list)} == kind::declaration_list) ||
        shell->start_byte(shell_list) != c.prefix.size() + before.size() - 1 ||
        shell->parent(shell->parent(shell_list)) != around)
      return Added::not_a_body;
    const std::string_view inner = text_.substr(body.open + 1, body.close - body.open - 1);
    const auto breaks = item_breaks(inner, piece_bytes_, true);
    const auto inner_size = static_cast<std::uint32_t>(inner.size());
    if (breaks.empty() && !big_body(inner, 0, inner_size, 2 * piece_bytes_)) return Added::not_a_body;
    if (!root_from(*shell)) return Added::failed;
    const std::uint32_t list = table_->nodes.size() + (shell_list - items->first);
    const auto shift = from - static_cast<std::uint32_t>(c.prefix.size());
    if (!append_items(*table_, c.parent, *shell, items->first, brace, shift)) return Added::failed;

    const std::size_t item = body.head + item_start(text_.substr(body.head, body.open - body.head));
    const Context within{list, c.prefix + std::string(text_.substr(item, body.open + 1 - item)), "}" + c.suffix};
    // The body's pieces are read into the room the shell's records were in.
    NodeRecord closing = shell->nodes[brace];
    if (!add_runs(body.open + 1, inner_size, breaks, within)) return Added::failed;

    const std::uint32_t end = table_->nodes.size();
    if (!table_->nodes.resize(end + 1)) return Added::failed;
    closing.up = narrow(table_->wide_up, end, end - list);
    table_->nodes[end] = closing;
    table_->put_start(end, body.close);
    // The list and the item around it now hold the body, and end with the list's `}`.
    for (std::uint32_t n = list; n != c.parent; n = table_->parent(n))
      set_distance(table_->nodes[n].extent, table_->wide_size, n, end + 1 - n);
    if (c.prefix.empty()) root_end_ = body.close + 1;
    return Added::done;
  }

  std::string_view text_;
  std::uint32_t piece_bytes_;
  const Parse& parse_;
  std::unique_ptr<NodeTable> table_ = std::make_unique<NodeTable>();
  std::uint32_t root_end_ = 0;
  std::uint16_t root_kind_ = 0;
};

}  // namespace

// A large file is parsed item run by item run, so that tree-sitter's own tree,
// many times the size of the text, never holds more than one run. Nothing
// when a run is damaged: error recovery may read across the break, so such a
// file is parsed whole.
std::unique_ptr<NodeTable> Parser::parse_in_pieces(std::string_view text, std::unique_ptr<Source>& source) {
  const auto breaks = item_breaks(text, piece_bytes_, false);
  const auto size = static_cast<std::uint32_t>(text.size());
  if (breaks.empty() && !big_body(text, 0, size, 2 * piece_bytes_)) return nullptr;
  // Only a piece's shape is read, one piece at a time, into the same room:
  // no table is made and freed per piece.
  NodeTable piece_table;
  const auto parse = [&piece_table](std::string_view piece) -> const NodeTable* {
    const ScratchTree tree(piece);
    if (!tree || !fill_table(tree.get(), piece_table) || piece_table.flag(0, JEQ_NODE_HAS_ERROR | JEQ_NODE_MISSING) ||
        !piece_table.named(0) || !(Symbol{piece_table.symbol(0)} == kind::source_file))
      return nullptr;
    return &piece_table;
  };
  Assembly assembly(text, piece_bytes_, parse);
  if (!assembly.add_runs(0, size, breaks, {})) return nullptr;
  assembly.close_root();
  auto table = assembly.take();
  table->nodes.shrink_to_fit();
  table->block_starts.shrink_to_fit();
  table->wide_start.shrink_to_fit();
  table->wide_length.shrink_to_fit();
  table->wide_size.shrink_to_fit();
  table->wide_up.shrink_to_fit();
  table->wide_tail.shrink_to_fit();
  table->source = std::move(source);
  return table;
}

std::expected<Tree, std::string> Parser::parse_piece(std::unique_ptr<Source> source) {
  if (source->text.size() > UINT32_MAX / 2) return std::unexpected("file too large to parse");
  const bool piece = source->origin != nullptr;
  if (const NodeTable* kept = piece ? pieces_->find(source->text) : nullptr) {
    if (auto table = copy_table(*kept, std::move(source))) return Tree(std::move(table));
    return std::unexpected("the parser gave up");
  }
  const auto spaced = mended(source->text);
  const std::string_view parsed = spaced ? std::string_view(*spaced) : source->text;
  if (parsed.size() > 2 * std::size_t(piece_bytes_) && !source->origin)
    if (auto table = parse_in_pieces(parsed, source)) return Tree(std::move(table));
  std::unique_ptr<NodeTable> table;
  {
    // The table holds all the walks need; the parser's tree is dropped at
    // once, so the next parse reuses its memory.
    const ScratchTree tree(parsed);
    if (!tree) return std::unexpected("the parser gave up");
    table = read_tree(tree.get(), std::move(source));
  }
  if (!table) return std::unexpected("the parser gave up");
  if (piece) pieces_->keep(*table);
  return Tree(std::move(table));
}

std::expected<Tree, std::string> Parser::parse(std::string_view text) { return checked(parse_unchecked(text)); }

std::expected<Tree, std::string> Parser::parse_lent(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (text.size() > UINT32_MAX / 2) return std::unexpected("file too large to parse");
  return checked(parse_piece(std::make_unique<Source>(Source::Lent{text})));
}

std::expected<Tree, std::string> Parser::checked(std::expected<Tree, std::string> tree) {
  if (!tree) return tree;
  if (auto why = find_failure(*tree); !why.empty()) return std::unexpected(std::move(why));
  return tree;
}

namespace {

std::string at(std::string_view what, const Node& n) {
  const Point p = n.start();
  return fmt::format("{} at line {}, column {}", what, p.line, p.col);
}

// The first ERROR or MISSING node in source order, looking only inside
// subtrees that hold one.
std::string describe_error(Node root) {
  Node n = root;
  for (;;) {
    if (n.is_missing()) return at(fmt::format("missing `{}`", n.kind()), n);
    if (n.is_error()) return at("syntax error", n);
    Node next;
    for (const Node& c : n.children()) {
      if (c.has_error()) {
        next = c;
        break;
      }
    }
    if (next.null()) return at("syntax error", n);
    n = next;
  }
}

}  // namespace

std::vector<std::pair<std::uint32_t, std::uint32_t>> Tree::damaged_lines() const {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  const Node r = root();
  if (!r.has_error()) return out;
  // Preorder is source order: each damaged subtree is added whole and passed
  // over, as the walk passes over it; a subtree without damage is skipped.
  const NodeTable& table = *table_;
  const bool broken_root = r.is_error();
  for (std::uint32_t i = broken_root ? 1 : 0; i < table.nodes.size();) {
    const Node n(table_.get(), i);
    const bool damage = n.is_error() || n.is_missing() || (broken_root && n.parent() == r && !is_recovered_item(n));
    if (!damage) {
      i = n.has_error() ? i + 1 : table.end(i);
      continue;
    }
    // A span that ends at the start of a line ends on the line before.
    const Point end = n.end();
    const std::uint32_t from = n.start().line, to = std::max(from, end.col == 0 && end.line > from ? end.line - 1 : end.line);
    if (!out.empty() && from <= out.back().second + 1)
      out.back().second = std::max(out.back().second, to);
    else
      out.emplace_back(from, to);
    i = table.end(i);
  }
  return out;
}

bool is_recovered_item(const Node& child) {
  static const std::array<const Kind*, 21> items = {
      &kind::function_item,    &kind::function_signature_item, &kind::struct_item,     &kind::enum_item,
      &kind::union_item,       &kind::impl_item,               &kind::trait_item,      &kind::mod_item,
      &kind::use_declaration,  &kind::const_item,              &kind::static_item,     &kind::type_item,
      &kind::macro_definition, &kind::macro_invocation,        &kind::extern_crate_declaration,
      &kind::foreign_mod_item, &kind::attribute_item,          &kind::inner_attribute_item,
      &kind::associated_type,  &kind::line_comment,            &kind::block_comment};
  if (child.is_error() || child.is_missing() || !child.named()) return false;
  const auto k = child.symbol();
  return std::ranges::any_of(items, [k](const Kind* item) { return k == *item; });
}

std::string find_failure(const Tree& tree) {
  // The kinds the pass reads beyond damage and depth, one look-up a node.
  enum class Check : std::uint8_t { none, list, literal };
  static const KindMap<Check> checks = {{&kind::source_file, Check::list},
                                        {&kind::declaration_list, Check::list},
                                        {&kind::string_literal, Check::literal},
                                        {&kind::char_literal, Check::literal}};
  const Node root = tree.root();
  if (root.is_missing()) return describe_error(root);
  // One pass over every node, in the table's preorder: the share of damage,
  // depth, literals, and statements the grammar allows among items where
  // Rust does not. What lies under an ERROR node is skipped by every walk,
  // so only its depth is checked there. Under an ERROR root, what recovery
  // did not complete as an item is damage too.
  const NodeTable& table = *root.table();
  const std::uint32_t piece_depth = tree.source().depth;
  const bool broken_root = root.is_error();
  std::vector<std::uint32_t> open;  // where the subtrees around node i end
  std::uint32_t damage_end = 0;     // where the damaged subtree holding node i ends
  std::uint64_t damaged_bytes = 0;
  for (std::uint32_t i = broken_root ? 1 : 0; i < table.nodes.size(); ++i) {
    while (!open.empty() && open.back() <= i) open.pop_back();
    const auto depth = static_cast<std::uint32_t>(open.size()) + (broken_root ? 1 : 0);
    if (const std::uint32_t end = table.end(i); end > i + 1) open.push_back(end);
    const Node n(&table, i);
    if (depth + piece_depth > max_depth) return at(fmt::format("nesting deeper than {} levels", max_depth), n);
    if (i < damage_end) continue;
    if (n.is_error() || (broken_root && n.parent() == root && !is_recovered_item(n))) {
      damage_end = table.end(i);
      damaged_bytes += n.end_byte() - n.start_byte();
      continue;
    }
    const Check check = checks[n.symbol()];
    if (check == Check::list) {
      // The children in turn, with the last one before each that is no comment.
      Node before;
      for (std::uint32_t c = i + 1, e = table.end(i); c < e; c = table.end(c)) {
        const Node item(&table, c);
        const bool comment = item.is_comment();
        const Node prev = before;
        if (!comment) before = item;
        if (!item.named()) continue;
        // What error recovery makes of the text after an unreadable span is
        // no statement of the author's.
        if (prev.is_error() || item.has_error()) continue;
        if (item.is(kind::let_declaration)) return at("`let` among items", item);
        // `m!();` is an item-position macro, which the grammar wraps as a statement.
        if (item.is(kind::expression_statement) && !(item.named_count() == 1 && item.named_child(0).is(kind::macro_invocation)))
          return at("expression among items", item);
      }
    }
    if (check == Check::literal) {
      if (auto why = literal_failure(n); !why.empty()) return why;
    }
  }
  // Damage is local while it covers at most half of the file.
  if (2 * damaged_bytes > tree.text().size()) return describe_error(root);
  return {};
}

}  // namespace jeq_rust::syntax
