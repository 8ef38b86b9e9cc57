# clang 16 for wasm32-wasi against the sysroot that scripts/wasm-sysroot lays
# out (Debian ships wasi-libc and libc++ for wasm in separate trees).
set(CMAKE_SYSTEM_NAME WASI)
# Platform/WASI.cmake beside this file.
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})
set(CMAKE_SYSTEM_VERSION 1)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(triple wasm32-wasi)

if(NOT JEQ_WASI_SYSROOT)
  set(JEQ_WASI_SYSROOT ${CMAKE_CURRENT_LIST_DIR}/../build/wasm-sysroot)
endif()
get_filename_component(JEQ_WASI_SYSROOT ${JEQ_WASI_SYSROOT} ABSOLUTE)
set(JEQ_WASI_THIRD_PARTY_INCLUDE ${JEQ_WASI_SYSROOT}/third-party CACHE PATH "")

set(CMAKE_C_COMPILER clang-16)
set(CMAKE_CXX_COMPILER clang++-16)
set(CMAKE_AR llvm-ar-16)
set(CMAKE_RANLIB llvm-ranlib-16)
set(CMAKE_C_COMPILER_TARGET ${triple})
set(CMAKE_CXX_COMPILER_TARGET ${triple})
set(CMAKE_SYSROOT ${JEQ_WASI_SYSROOT})
set(CMAKE_CXX_FLAGS_INIT "-fno-exceptions")
# Nested macro bodies and long method chains recurse in the parser and the
# walk: wasm-ld's 64 KiB default stack is far too small for the depth cap.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -Wl,--strip-debug -Wl,-z,stack-size=8388608")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
