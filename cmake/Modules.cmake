# One function per kind of module. A new module is a folder with a
# CMakeLists.txt of a few lines, found by jeq_add_module_dirs() in its parent:
#
#   engine library   jeq_engine_library(jeq_foo SOURCES a.cpp b.cpp LIBS jeq_schema)
#                    Callers include "jeq_foo/x.hpp" from include/jeq_foo/; every
#                    other header of the folder stays private to it.
#                    PLATFORM marks one that calls the operating system itself
#                    (the host); no other may.
#   engine stage     jeq_engine_library(jeq_rust_foo SOURCES ... EXPORTS rust/foo)
#                    A piece of a larger engine library: its folder is seen as
#                    "rust/foo/x.hpp" by the libraries linking it (the larger
#                    library links it privately, so callers never see it).
#   app module       jeq_app_module(app_foo SOURCES a.cpp LIBS app_files PRIVATE_LIBS ...)
#                    Callers include "app/foo/x.hpp"; only the folders of the
#                    modules a target links are on its include path. It joins
#                    app_lib by itself.
#   test             jeq_test(jeq_foo_test SOURCES a_test.cpp LIBS jeq_foo)
#                    (cmake/Testing.cmake); tests/support is jeq_test_support.
#   benchmark        jeq_bench(bench_foo SOURCES a_bench.cpp LIBS jeq_foo)
#
# LIBS are public (the module's headers use them), PRIVATE_LIBS its own.
# Sources are listed, never globbed.

# Adds every folder below the current one that has a CMakeLists.txt, so a new
# module joins the build by existing.
function(jeq_add_module_dirs)
  file(GLOB dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(dir ${dirs})
    if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# Puts the current folder on target's public include path under the name
# `as` (a path such as app/config), and nothing else of the tree: a link in
# the build tree stands for the folder.
function(jeq_export_folder target as)
  set(root ${CMAKE_BINARY_DIR}/exports/${target})
  get_filename_component(parent ${root}/${as} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT EXISTS ${root}/${as})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${as} SYMBOLIC)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

function(jeq_engine_library name)
  cmake_parse_arguments(M "PLATFORM" "EXPORTS" "SOURCES;LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${M_SOURCES})
  # Only a library marked PLATFORM calls the operating system itself; CTest's
  # layering.platform_calls holds every other one to that.
  if(NOT M_PLATFORM)
    set_property(GLOBAL APPEND PROPERTY JEQ_PURE_ENGINE_LIBRARIES ${name})
  endif()
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  endif()
  if(M_EXPORTS)
    jeq_export_folder(${name} ${M_EXPORTS})
  endif()
  target_link_libraries(${name} PUBLIC ${M_LIBS} PRIVATE ${M_PRIVATE_LIBS})
  # Engine code neither throws nor catches, so the same sources build for
  # wasm32-wasi; building it that way natively too keeps a stray try/throw
  # from slipping through.
  target_compile_options(${name} PRIVATE -fno-exceptions)
  target_link_libraries(${name} PUBLIC jeq::json jeq::toml jeq::fmt)
endfunction()

function(jeq_app_module name)
  cmake_parse_arguments(M "" "" "SOURCES;LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${M_SOURCES})
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  jeq_export_folder(${name} ${folder})
  target_link_libraries(${name} PUBLIC ${M_LIBS} PRIVATE ${M_PRIVATE_LIBS})
  target_link_libraries(app_lib INTERFACE ${name})
endfunction()

# jeq_bench(bench_foo SOURCES a_bench.cpp LIBS ...): a Google Benchmark
# program in bin/, built with the rest and never run as a test.
function(jeq_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
endfunction()
