#pragma once
// What the module does between its exports: four pieces of state kept for the
// instance's life and the body of every export, over decoded texts. The
// bodies answer the payload of their reply, failures already in the export's
// failure form.
#include <cstdint>
#include <string>
#include <string_view>

namespace jeq_wasm {

// The two progress imports: files about to be parsed, and one more file.
void expect(std::uint32_t count);
void tick();

// {"error": text}, and the fact-shaped {"message": text, "t": "error"} of the
// exports that answer fact streams.
std::string error_form(std::string_view text);
std::string stream_error_form(std::string_view text);

void reset(std::string repo);
void add_file(std::string_view path, std::string text);
std::uint32_t file_count();
std::string manifests();
std::string gather(std::string_view metadata);
void merge_reset();
std::string merge_add(std::string_view summary);
std::string merge_done();
std::string emit(std::string_view summary);
void fold_reset();
std::string fold_add(std::string_view stream);
std::string fold_done(std::string repo, std::string_view configuration);
std::string dataset(std::string repo, std::string_view configuration);
std::string quote(std::string_view report);
std::string score(std::string_view configuration);
std::string facts();

}  // namespace jeq_wasm
