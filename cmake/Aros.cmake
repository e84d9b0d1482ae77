# Helpers for the AROS build (toolchain cmake/aros-i386.cmake).

# The kit must be of the line the preset builds for: its exec headers put
# the node's name at 8 on ABI v0 and at 12 on ABI v1 (on i386). Its
# programs would not run on the other line.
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

if(AROS_LINE STREQUAL "v0")
  set(aros_other_line v1)
else()
  set(aros_other_line v0)
endif()

# add_program(NAME SOURCES...)
# Builds the program NAME from its folder's SOURCES into bin/ as an AROS
# executable, the same sources that cmake/Hosted.cmake builds for the host.
# Each program also gets the AROS start-up supplement
# (platform/startup/aros_output.cpp) and an entry of its own ahead of the
# kit's start-up (platform/startup/aros_line_entry.cpp), which refuses an
# AROS of the other line in one line. The kit's gcc driver rules start a
# program with its startup.o; a rule file of the program's own (given to
# gcc with its option for driver rule files) renames that rule and puts the
# entry's object before it, so that the entry's section leads
# the program's code and the kit's start-up follows it unchanged.
function(add_program name)
  set(entry ${name}_line_entry)
  add_library(${entry} OBJECT ${PROJECT_SOURCE_DIR}/platform/startup/aros_line_entry.cpp)
  target_include_directories(${entry} PRIVATE ${PROJECT_SOURCE_DIR}/common)
  target_compile_definitions(${entry} PRIVATE CHRONAVEL_PROGRAM="${name}"
    CHRONAVEL_AROS_LINE="${AROS_LINE}" CHRONAVEL_AROS_OTHER_LINE="${aros_other_line}")
  set(driver_rules ${CMAKE_CURRENT_BINARY_DIR}/${name}_line_entry.rules)
  file(GENERATE OUTPUT ${driver_rules} CONTENT
    "%rename startfile chronavel_kit_startfile\n\n*startfile:\n$<TARGET_OBJECTS:${entry}> %(chronavel_kit_startfile)\n")

  add_executable(${name} ${ARGN} ${PROJECT_SOURCE_DIR}/platform/startup/aros_output.cpp)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE common)
  add_dependencies(${name} ${entry})
  target_link_options(${name} PRIVATE -specs=${driver_rules})
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS $<TARGET_OBJECTS:${entry}> ${driver_rules})
endfunction()
