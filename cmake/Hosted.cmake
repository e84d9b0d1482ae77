# Helpers for programs built on the hosted platform and for tests.

# How the programs and the host tools are linked, so that they start like a
# minimal program. PROGRAM_LINK picks one of two links:
# - static-pie: everything linked in, and no dynamic loader at start (the
#   start costs no mapping and relocating of shared libraries and no
#   symbol binding). Not possible with AddressSanitizer, which needs the
#   shared C library, nor for a program that a library is preloaded into
#   (the benchmarks' allocation counter), which needs the dynamic loader.
# - dynamic: the C++ runtime and libgcc are linked in, so the dynamic
#   loader maps and relocates the C library alone.
# -static-pie goes without -static-libstdc++ and -static-libgcc: together
# with them gcc links a program that needs libc.so yet has no dynamic
# loader named, and it crashes at its first instruction.
# Both keep no library that nothing uses, nor any section of the static
# libraries that nothing reaches, and bind every symbol at load, which is
# cheaper than binding each on its first call and leaves the relocated
# tables read-only (docs/performance.md).
set(PROGRAM_LINK dynamic CACHE STRING "How the programs are linked: static-pie or dynamic")
set_property(CACHE PROGRAM_LINK PROPERTY STRINGS static-pie dynamic)
if(NOT PROGRAM_LINK MATCHES "^(static-pie|dynamic)$")
  message(FATAL_ERROR "PROGRAM_LINK must be static-pie or dynamic, not '${PROGRAM_LINK}'")
endif()
set(COMMON_PROGRAM_LINK_OPTIONS -Wl,--as-needed -Wl,--gc-sections -Wl,-z,now)
set(DYNAMIC_PROGRAM_LINK_OPTIONS -static-libstdc++ -static-libgcc ${COMMON_PROGRAM_LINK_OPTIONS})
if(PROGRAM_LINK STREQUAL "static-pie")
  set(PROGRAM_LINK_OPTIONS -static-pie ${COMMON_PROGRAM_LINK_OPTIONS})
else()
  set(PROGRAM_LINK_OPTIONS ${DYNAMIC_PROGRAM_LINK_OPTIONS})
endif()

function(link_as_program target)
  target_link_options(${target} PRIVATE ${PROGRAM_LINK_OPTIONS})
endfunction()

# The dynamic link whatever PROGRAM_LINK says, for a program that needs the
# dynamic loader.
function(link_as_dynamic_program target)
  target_link_options(${target} PRIVATE ${DYNAMIC_PROGRAM_LINK_OPTIONS})
endfunction()

# One executable of a program's sources, which are in `directory`, against
# `platform` (the shipped one or the failure-injection build).
function(add_program_executable target directory platform)
  add_executable(${target} ${ARGN})
  target_include_directories(${target} PRIVATE ${directory})
  target_link_libraries(${target} PRIVATE hosted_startup ${platform} common)
endfunction()

# add_program(NAME SOURCES...)
# Builds the program NAME from its folder's SOURCES into bin/ against the
# shipped platform, and a test copy of the same sources into test-bin/NAME
# against the platform's failure-injection build (target NAME_faults).
# cmake/Aros.cmake builds the same program for AROS.
function(add_program name)
  add_program_executable(${name} ${CMAKE_CURRENT_SOURCE_DIR} hosted_platform ${ARGN})
  link_as_program(${name})
  set_property(GLOBAL PROPERTY PROGRAM_SOURCES_${name} ${CMAKE_CURRENT_SOURCE_DIR} ${ARGN})

  add_program_executable(${name}_faults ${CMAKE_CURRENT_SOURCE_DIR} hosted_platform_faults ${ARGN})
  link_as_program(${name}_faults)
  set_target_properties(${name}_faults PROPERTIES
    OUTPUT_NAME ${name}
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test-bin)
endfunction()

# add_dynamic_copy(PROGRAM COPY)
# Builds COPY from the sources of PROGRAM (made by add_program), linked
# dynamically, for a measurement that preloads a library into it.
function(add_dynamic_copy program copy)
  get_property(sources GLOBAL PROPERTY PROGRAM_SOURCES_${program})
  list(POP_FRONT sources directory)
  list(TRANSFORM sources PREPEND ${directory}/)
  add_program_executable(${copy} ${directory} hosted_platform ${sources})
  link_as_dynamic_program(${copy})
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
