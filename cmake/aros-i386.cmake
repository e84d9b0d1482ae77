# Toolchain for AROS on i386 through an AROS kit: its compiler wrappers
# compile against AROS's own headers and link AROS executables with its
# libraries. AROS_LINE (set by the preset) names the ABI line, v1 or v0;
# the two lines' programs do not run on each other. The kit of v1 is
# found through AROS_SDK, the kit of v0 through AROS_SDK_V0 (each a CMake
# or an environment variable), else at ../shared/aros or ../shared/aros-v0
# beside the project. cmake/Aros.cmake refuses a kit of the other line.
# Each refusal is one line: CMake does not wrap a text that begins with a
# blank.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CHRONAVEL_AROS ON)

if(NOT AROS_LINE STREQUAL "v0" AND NOT AROS_LINE STREQUAL "v1")
  message(FATAL_ERROR " AROS_LINE is \"${AROS_LINE}\": set it to v1 or v0 (the presets aros-i386-v1 and aros-i386-v0 do)")
endif()
if(AROS_LINE STREQUAL "v0")
  set(aros_kit_variable AROS_SDK_V0)
  set(aros_kit_default aros-v0)
else()
  set(aros_kit_variable AROS_SDK)
  set(aros_kit_default aros)
endif()
if(NOT ${aros_kit_variable})
  if(DEFINED ENV{${aros_kit_variable}})
    set(${aros_kit_variable} "$ENV{${aros_kit_variable}}")
  else()
    get_filename_component(${aros_kit_variable} "${CMAKE_CURRENT_LIST_DIR}/../../shared/${aros_kit_default}" ABSOLUTE)
  endif()
endif()
set(AROS_KIT "${${aros_kit_variable}}")
if(NOT EXISTS "${AROS_KIT}/bin/aros-cc")
  message(FATAL_ERROR " No AROS ${AROS_LINE} kit at ${AROS_KIT}: set ${aros_kit_variable} to the folder that holds bin/aros-cc")
endif()

# The kit's one wrapper compiles C or C++ by the name it is called by. A
# C++ name of our own points at it, so that a copy of the kit in which that
# name has lost its link still builds. Made once, in the first configure;
# try_compile projects inherit it.
if(NOT AROS_CXX_WRAPPER)
  set(AROS_CXX_WRAPPER "${CMAKE_BINARY_DIR}/sdk/aros-c++")
  file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/sdk")
  file(CREATE_LINK "${AROS_KIT}/bin/aros-cc" "${AROS_CXX_WRAPPER}" SYMBOLIC)
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES AROS_LINE AROS_KIT AROS_CXX_WRAPPER CHRONAVEL_AROS)

set(CMAKE_C_COMPILER "${AROS_KIT}/bin/aros-cc")
set(CMAKE_CXX_COMPILER "${AROS_CXX_WRAPPER}")
set(CMAKE_EXECUTABLE_SUFFIX "")
