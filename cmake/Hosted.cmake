# Helpers for programs built on the hosted platform and for tests.

# How the programs and the host tools are linked, so that they start like a
# minimal program: the C++ runtime and libgcc are linked in, so the dynamic
# loader maps and relocates the C library alone; no library is kept that
# nothing uses, nor any section of the static libraries that nothing
# reaches; and every symbol is bound at load, which is cheaper than binding
# each on its first call and leaves the relocated tables read-only. The C
# library stays shared: AddressSanitizer cannot run in a static program,
# and the benchmarks count allocations by preloading a library
# (docs/performance.md).
set(PROGRAM_LINK_OPTIONS -static-libstdc++ -static-libgcc -Wl,--as-needed -Wl,--gc-sections -Wl,-z,now)

function(link_as_program target)
  target_link_options(${target} PRIVATE ${PROGRAM_LINK_OPTIONS})
endfunction()

# add_program(NAME SOURCES...)
# Builds the program NAME from its folder's SOURCES into bin/ against the
# shipped platform, and a test copy of the same sources into test-bin/NAME
# against the platform's failure-injection build (target NAME_faults).
# cmake/Aros.cmake builds the same program for AROS.
function(add_program name)
  add_executable(${name} ${ARGN})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE hosted_startup hosted_platform common)
  link_as_program(${name})

  add_executable(${name}_faults ${ARGN})
  target_include_directories(${name}_faults PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name}_faults PRIVATE hosted_startup hosted_platform_faults common)
  link_as_program(${name}_faults)
  set_target_properties(${name}_faults PROPERTIES
    OUTPUT_NAME ${name}
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test-bin)
endfunction()

# add_project_test(NAME SOURCES... [LIBS libs...] [MACHINE | ISOLATED] [TIMEOUT seconds])
# A GoogleTest executable in tests/. MACHINE marks tests that use the
# hosted machine's public ports: ctest runs those one at a time, so that two
# stand-in daemons never publish the same port name at once. ISOLATED runs
# each test through scripts/isolated, with a hosted machine of its own, for
# tests that plant or damage the segment file where the programs look.
# TIMEOUT bounds each of its tests (120 s unless given).
function(add_project_test name)
  cmake_parse_arguments(T "MACHINE;ISOLATED" "TIMEOUT" "LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  if(T_ISOLATED)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/isolated)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    BIN_DIR="${CMAKE_BINARY_DIR}/bin"
    TEST_BIN_DIR="${CMAKE_BINARY_DIR}/test-bin"
    SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(T_MACHINE)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30
      PROPERTIES RESOURCE_LOCK hosted_machine TIMEOUT ${T_TIMEOUT})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT ${T_TIMEOUT})
  endif()
endfunction()
