// The module's boundary: its exports, its two imports and its memory. Texts
// come in as (pointer, length) in the module's memory and replies go out as
// blocks holding a 4-byte little-endian length and the payload.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>

#include "jeq_wasm/cells.hpp"
#include "jeq_vfs/utf8.hpp"

extern "C" {
void __wasm_call_ctors(void);

__attribute__((import_module("jeq"), import_name("parsing_total"))) void jeq_import_parsing_total(std::uint32_t);
__attribute__((import_module("jeq"), import_name("parsed_one"))) void jeq_import_parsed_one(void);
}

namespace jeq_wasm {

void expect(std::uint32_t count) { jeq_import_parsing_total(count); }
void tick() { jeq_import_parsed_one(); }

namespace {

constexpr std::uint32_t largest_block = 0x7fffffffu;

// Without the start files nothing runs the constructors: the first export
// call does, once.
void started() {
  static bool ran = false;
  if (ran) return;
  ran = true;
  __wasm_call_ctors();
}

// Blocks handed out and not yet taken back, by address, with their lengths:
// only these may be freed.
std::unordered_map<std::uint32_t, std::uint32_t>& blocks() {
  static std::unordered_map<std::uint32_t, std::uint32_t> live;
  return live;
}

std::uint32_t address(const void* p) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p)); }

std::uint64_t memory_size() { return std::uint64_t(__builtin_wasm_memory_size(0)) * 65536; }

// The text at (pointer, length) decoded, malformed sequences replaced; a null
// pointer or a zero length is the empty text; nothing when any of it lies
// outside the memory.
std::optional<std::string> text_at(std::uint32_t pointer, std::uint32_t length) {
  if (pointer == 0 || length == 0) return std::string();
  if (std::uint64_t(pointer) + length > memory_size()) return std::nullopt;
  return jeq_vfs::utf8::lossy({reinterpret_cast<const char*>(std::uintptr_t(pointer)), length});
}

std::uint32_t reply(const std::string& payload) {
  const auto n = static_cast<std::uint32_t>(payload.size());
  auto* block = static_cast<unsigned char*>(std::malloc(std::size_t(n) + 4));
  if (block == nullptr) __builtin_trap();
  for (int i = 0; i < 4; ++i) block[i] = static_cast<unsigned char>(n >> (8 * i));
  std::memcpy(block + 4, payload.data(), n);
  blocks().insert_or_assign(address(block), n + 4);
  return address(block);
}

constexpr std::string_view outside = "input outside memory";

using Form = std::string (*)(std::string_view);

// The reply of a body over one text, or the failure form when the text lies
// outside the memory.
std::uint32_t answer(std::uint32_t pointer, std::uint32_t length, std::string (*body)(std::string_view),
                     Form failure = error_form) {
  const auto text = text_at(pointer, length);
  return reply(text ? body(*text) : failure(outside));
}

// The same over the repo and configuration texts of the dataset exports.
std::uint32_t answer(std::uint32_t repo_pointer, std::uint32_t repo_length, std::uint32_t config_pointer,
                     std::uint32_t config_length, std::string (*body)(std::string, std::string_view)) {
  auto repo = text_at(repo_pointer, repo_length);
  const auto configuration = text_at(config_pointer, config_length);
  if (!repo || !configuration) return reply(error_form(outside));
  return reply(body(std::move(*repo), *configuration));
}

}  // namespace
}  // namespace jeq_wasm

using namespace jeq_wasm;

#define JEQ_EXPORT(name) extern "C" __attribute__((export_name(#name)))

JEQ_EXPORT(jeq_alloc) std::uint32_t jeq_alloc(std::uint32_t length) {
  started();
  if (length == 0) return 1;
  if (length > largest_block) return 0;
  void* block = std::malloc(length);
  if (block == nullptr) return 0;
  blocks().insert_or_assign(address(block), length);
  return address(block);
}

JEQ_EXPORT(jeq_free) void jeq_free(std::uint32_t pointer, std::uint32_t length) {
  started();
  if (pointer == 0 || length == 0) return;
  auto& live = blocks();
  const auto it = live.find(pointer);
  if (it == live.end() || it->second != length) return;
  live.erase(it);
  std::free(reinterpret_cast<void*>(std::uintptr_t(pointer)));
}

JEQ_EXPORT(jeq_reset) void jeq_reset(std::uint32_t pointer, std::uint32_t length) {
  started();
  if (auto repo = text_at(pointer, length)) reset(std::move(*repo));
}

JEQ_EXPORT(jeq_add_file)
void jeq_add_file(std::uint32_t path_pointer, std::uint32_t path_length, std::uint32_t text_pointer,
                  std::uint32_t text_length) {
  started();
  const auto path = text_at(path_pointer, path_length);
  if (!path) return;
  if (auto text = text_at(text_pointer, text_length)) add_file(*path, std::move(*text));
}

JEQ_EXPORT(jeq_file_count) std::uint32_t jeq_file_count() {
  started();
  return file_count();
}

JEQ_EXPORT(jeq_manifests) std::uint32_t jeq_manifests() {
  started();
  return reply(manifests());
}

JEQ_EXPORT(jeq_gather) std::uint32_t jeq_gather(std::uint32_t pointer, std::uint32_t length) {
  started();
  return answer(pointer, length, gather);
}

JEQ_EXPORT(jeq_merge_reset) void jeq_merge_reset() {
  started();
  merge_reset();
}

JEQ_EXPORT(jeq_merge_add) std::uint32_t jeq_merge_add(std::uint32_t pointer, std::uint32_t length) {
  started();
  return answer(pointer, length, merge_add);
}

JEQ_EXPORT(jeq_merge_done) std::uint32_t jeq_merge_done() {
  started();
  return reply(merge_done());
}

JEQ_EXPORT(jeq_emit) std::uint32_t jeq_emit(std::uint32_t pointer, std::uint32_t length) {
  started();
  return answer(pointer, length, emit, stream_error_form);
}

JEQ_EXPORT(jeq_fold_reset) void jeq_fold_reset() {
  started();
  fold_reset();
}

JEQ_EXPORT(jeq_fold_add) std::uint32_t jeq_fold_add(std::uint32_t pointer, std::uint32_t length) {
  started();
  return answer(pointer, length, fold_add);
}

JEQ_EXPORT(jeq_fold_done)
std::uint32_t jeq_fold_done(std::uint32_t repo_pointer, std::uint32_t repo_length, std::uint32_t config_pointer,
                            std::uint32_t config_length) {
  started();
  return answer(repo_pointer, repo_length, config_pointer, config_length, fold_done);
}

JEQ_EXPORT(jeq_dataset)
std::uint32_t jeq_dataset(std::uint32_t repo_pointer, std::uint32_t repo_length, std::uint32_t config_pointer,
                          std::uint32_t config_length) {
  started();
  return answer(repo_pointer, repo_length, config_pointer, config_length, dataset);
}

JEQ_EXPORT(jeq_quote) std::uint32_t jeq_quote(std::uint32_t pointer, std::uint32_t length) {
  started();
  return answer(pointer, length, quote);
}

JEQ_EXPORT(jeq_score) std::uint32_t jeq_score(std::uint32_t pointer, std::uint32_t length) {
  started();
  return answer(pointer, length, score);
}

JEQ_EXPORT(jeq_facts) std::uint32_t jeq_facts() {
  started();
  return reply(facts());
}
