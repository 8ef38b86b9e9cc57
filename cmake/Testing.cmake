# jeq_test(name SOURCES a_test.cpp ... LIBS lib ... [PROPERTIES name value ...] [WRAPPER program])
# One GoogleTest executable per library; cases register with CTest one by one.
# With WRAPPER the executable is one test, run by the program (such as a
# private D-Bus session) with the executable as its argument.
if(NOT JEQ_WASM)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)

  # Tests that drive a browser or a window take one of JEQ_BROWSERS
  # (RESOURCE_GROUPS browser:1), so however wide `ctest -j` runs, no more of
  # them run at once than the machine carries, and the other slots go to the
  # rest. ctest reads ctest-resources.json by itself.
  cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
  math(EXPR browsers "(${cores} + 1) / 2")
  set(JEQ_BROWSERS ${browsers} CACHE STRING "browser-driving tests that ctest runs at once")
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/ctest-resources.json CONTENT
       [[{"version": {"major": 1, "minor": 0}, "local": [{"browser": [{"id": "all", "slots": @JEQ_BROWSERS@}]}]}
]] @ONLY)
  set(CTEST_RESOURCE_SPEC_FILE ${CMAKE_BINARY_DIR}/ctest-resources.json)
  # The test properties that claim one.
  set(JEQ_TAKES_A_BROWSER RESOURCE_GROUPS browser:1)
endif()

function(jeq_test name)
  if(JEQ_WASM)
    return()
  endif()
  cmake_parse_arguments(T "" "WRAPPER" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    JEQ_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    JEQ_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures"
    JEQ_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(T_WRAPPER)
    add_test(NAME ${name} COMMAND ${T_WRAPPER} $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES TIMEOUT 300 ${T_PROPERTIES})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 ${T_PROPERTIES})
  endif()
endfunction()
