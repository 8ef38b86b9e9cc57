#include "jeq_schema/fact.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

namespace jeq_schema {
Id::Block* Id::make(std::size_t size) {
  auto* block = static_cast<Block*>(::operator new(sizeof(Block) + size));
  new (&block->holders) std::atomic<std::uint32_t>(1);
  block->size = std::uint32_t(size);
  return block;
}

void Id::drop() noexcept {
  if (!block_ || block_->holders.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  block_->holders.~atomic();
  ::operator delete(block_);
  block_ = nullptr;
}

Id::Id(std::string_view text) {
  if (text.empty()) return;
  block_ = make(text.size());
  std::memcpy(block_->chars(), text.data(), text.size());
}

Id prefixed_id(std::string_view prefix, std::string_view name) {
  Id id;
  id.block_ = Id::make(prefix.size() + name.size());
  std::memcpy(id.block_->chars(), prefix.data(), prefix.size());
  if (!name.empty()) std::memcpy(id.block_->chars() + prefix.size(), name.data(), name.size());
  return id;
}

void Interned::share(Id& id) {
  if (id.text().empty()) return;
  std::uint32_t earlier = 0;
  const auto same = [&](std::uint32_t at) {
    earlier = at;
    return ids_[at] == id;
  };
  const auto place = [&] {
    ids_.push_back(id);
    return ids_.size() - 1;
  };
  if (seen_.repeat_or_place(std::hash<std::string_view>{}(id.text()), same, place)) id = ids_[earlier];
}

Id Id::capability(std::string_view name) { return prefixed_id("cap:", name); }
Id Id::file(std::string_view path) { return prefixed_id("file:", path); }
Id Id::symbol(std::string_view path) { return prefixed_id("sym:", path); }
Id Id::env_var(std::string_view name) { return prefixed_id("env:", name); }
Id Id::package(std::string_view name) { return prefixed_id("pkg:", name); }
Id Id::process(std::string_view target) { return prefixed_id("proc:", target); }
Id Id::external(std::string_view name) { return prefixed_id("ext:", name); }
Id Id::type_ref(std::string_view text) { return prefixed_id("type:", text); }
Id Id::directory(std::string_view path) { return prefixed_id("dir:", path); }

Evidence Evidence::at(SharedText file, std::uint32_t start_line, std::uint32_t end_line) {
  return spanning(std::move(file), {start_line, end_line}, {0, 0});
}

SharedText attr_name(std::string_view name) {
  // Every name the extraction writes; sorted here so that a name added out
  // of order still finds its one copy.
  static const std::array<std::string, 28> known = [] {
    std::array<std::string, 28> names{
        "arms",  "base",  "body",     "bounded", "breadth", "documented", "empty", "env_var", "error",     "form",
        "generic", "generics", "kind", "lang:kind", "lines", "lint",     "name",  "op",      "path",      "position",
        "role",  "scope", "source_fn", "text",   "trait",   "value",      "version", "via"};
    std::ranges::sort(names);
    return names;
  }();
  const auto it = std::ranges::lower_bound(known, name, {}, [](const std::string& s) { return std::string_view(s); });
  if (it != known.end() && *it == name) return SharedText::lasting(*it);
  return SharedText(name);
}

SharedText Evidence::extractor_named(std::string_view name) {
  static const std::string rust = "rust";
  return name == rust ? SharedText::lasting(rust) : SharedText(name);
}

Evidence Evidence::spanning(SharedText file, Span lines, Span cols) {
  return Evidence{std::move(file), lines, cols, extractor_named("rust"), Source::Static};
}

Edge Edge::evidence(Evidence e) && {
  ev.push_back(std::move(e));
  return std::move(*this);
}
Edge Edge::evidence(Evidence e) const& { return Edge(*this).evidence(std::move(e)); }

Edge Edge::inferred(std::string_view via) && {
  confidence = Confidence::Inferred;
  return std::move(*this).attr("via", via);
}
Edge Edge::inferred(std::string_view via) const& { return Edge(*this).inferred(via); }

Fact Fact::header(std::string_view extractor, std::string_view root) {
  return Header{std::string(schema_version), std::string(extractor), std::string(root)};
}

}  // namespace jeq_schema
