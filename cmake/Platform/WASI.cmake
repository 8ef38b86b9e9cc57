# CMake 3.25 knows no WASI: without this file every configure of the wasm
# build, and each of its compiler checks, asks for one. The defaults suit a
# static build of WebAssembly modules; the toolchain file sets the rest.
set(WASI 1)
