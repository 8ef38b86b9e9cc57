# Header-only libraries, used the same way natively and for wasm32-wasi.
# JSON and TOML never throw here: failures are checked values everywhere.
if(JEQ_WASM)
  set(JEQ_HEADER_ROOT ${JEQ_WASI_THIRD_PARTY_INCLUDE})
  add_library(jeq_json INTERFACE)
  target_include_directories(jeq_json SYSTEM INTERFACE ${JEQ_HEADER_ROOT})
  target_compile_definitions(jeq_json INTERFACE
    JSON_HAS_FILESYSTEM=0 JSON_HAS_EXPERIMENTAL_FILESYSTEM=0)
  add_library(jeq_toml INTERFACE)
  target_include_directories(jeq_toml SYSTEM INTERFACE ${JEQ_HEADER_ROOT})
  add_library(jeq_fmt INTERFACE)
  target_include_directories(jeq_fmt SYSTEM INTERFACE ${JEQ_HEADER_ROOT})
else()
  find_package(nlohmann_json 3.11 REQUIRED)
  add_library(jeq_json INTERFACE)
  target_link_libraries(jeq_json INTERFACE nlohmann_json::nlohmann_json)
  add_library(jeq_toml INTERFACE)
  add_library(jeq_fmt INTERFACE)
endif()
target_compile_definitions(jeq_json INTERFACE JSON_NOEXCEPTION)
target_compile_definitions(jeq_toml INTERFACE TOML_HEADER_ONLY=1 TOML_EXCEPTIONS=0)
target_compile_definitions(jeq_fmt INTERFACE FMT_HEADER_ONLY=1)
add_library(jeq::json ALIAS jeq_json)
add_library(jeq::toml ALIAS jeq_toml)
add_library(jeq::fmt ALIAS jeq_fmt)

# tree-sitter runtime and the Rust grammar, compiled from the C sources of
# their npm packages (pinned in third_party/tree-sitter/package-lock.json).
# Plain -std=c11 hides declarations tree.c needs and truncates a pointer.
set(TS_RUNTIME ${JEQ_TREE_SITTER_DIR}/tree-sitter/vendor/tree-sitter/lib)
set(TS_RUST ${JEQ_TREE_SITTER_DIR}/tree-sitter-rust/src)
if(NOT EXISTS ${TS_RUNTIME}/src/lib.c OR NOT EXISTS ${TS_RUST}/parser.c)
  message(FATAL_ERROR "tree-sitter sources missing under ${JEQ_TREE_SITTER_DIR}: "
                      "run `npm ci` in third_party/tree-sitter (scripts/setup does)")
endif()
add_library(tree_sitter STATIC ${TS_RUNTIME}/src/lib.c)
target_include_directories(tree_sitter SYSTEM PUBLIC ${TS_RUNTIME}/include PRIVATE ${TS_RUNTIME}/src)
add_library(tree_sitter_rust STATIC ${TS_RUST}/parser.c ${TS_RUST}/scanner.c)
target_include_directories(tree_sitter_rust SYSTEM PRIVATE ${TS_RUST})
foreach(t tree_sitter tree_sitter_rust)
  set_target_properties(${t} PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF
                                        POSITION_INDEPENDENT_CODE ON)
  target_compile_definitions(${t} PRIVATE _POSIX_C_SOURCE=200809L _DEFAULT_SOURCE)
  target_compile_options(${t} PRIVATE -w)
endforeach()
