add_compile_options(
  $<$<COMPILE_LANGUAGE:CXX>:-Wall>
  $<$<COMPILE_LANGUAGE:CXX>:-Wextra>
  $<$<COMPILE_LANGUAGE:CXX>:-Wpedantic>)

# Engine code neither throws nor catches, so the same sources build for
# wasm32-wasi; building it that way natively too keeps a stray try/throw from
# slipping through.
function(jeq_engine_target target)
  target_compile_options(${target} PRIVATE -fno-exceptions)
  target_link_libraries(${target} PUBLIC jeq::json jeq::toml jeq::fmt)
endfunction()
