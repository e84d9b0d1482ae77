# Helpers for the AROS build (toolchain cmake/aros-i386.cmake).

# The kit must be of the line the preset builds for: its exec headers put
# the node's name at 8 on ABI v0 and at 12 on ABI v1 (on i386). Its
# programs would not load on the other line.
set(aros_name_offset_v0 8)
set(aros_name_offset_v1 12)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
foreach(line v0 v1)
  try_compile(aros_kit_is_${line} SOURCE_FROM_CONTENT node_name.cpp
    "#include <exec/nodes.h>\n#include <stddef.h>\nstatic_assert(offsetof(struct Node, ln_Name) == ${aros_name_offset_${line}});\n")
  if(aros_kit_is_${line})
    set(aros_kit_line ${line})
  endif()
endforeach()
unset(CMAKE_TRY_COMPILE_TARGET_TYPE)
if(NOT aros_kit_line STREQUAL AROS_LINE)
  if(aros_kit_line)
    set(aros_kit_found "a kit of ABI ${aros_kit_line} (ln_Name at ${aros_name_offset_${aros_kit_line}})")
  else()
    set(aros_kit_found "no AROS i386 kit (ln_Name neither at 8 nor at 12)")
  endif()
  # A text that begins with a blank is not wrapped by CMake: the refusal
  # stays one line.
  message(FATAL_ERROR " ${AROS_KIT} is ${aros_kit_found}, not of ABI ${AROS_LINE}: the preset aros-i386-${AROS_LINE} takes an ABI ${AROS_LINE} kit")
endif()

# add_program(NAME SOURCES...)
# Builds the program NAME from its folder's SOURCES into bin/ as an AROS
# executable, the same sources that cmake/Hosted.cmake builds for the host.
# Each program also gets the AROS start-up supplement
# (platform/startup/aros_output.cpp).
function(add_program name)
  add_executable(${name} ${ARGN} ${PROJECT_SOURCE_DIR}/platform/startup/aros_output.cpp)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE common)
endfunction()
