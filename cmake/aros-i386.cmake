# Toolchain for AROS on i386 (ABI v1) through an AROS SDK: its compiler
# wrappers compile against AROS's own headers and link AROS executables
# with its libraries. The SDK is found through AROS_SDK (a CMake or an
# environment variable), else at ../shared/aros beside the project.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CHRONAVEL_AROS ON)

if(NOT AROS_SDK)
  if(DEFINED ENV{AROS_SDK})
    set(AROS_SDK "$ENV{AROS_SDK}")
  else()
    get_filename_component(AROS_SDK "${CMAKE_CURRENT_LIST_DIR}/../../shared/aros" ABSOLUTE)
  endif()
endif()
if(NOT EXISTS "${AROS_SDK}/bin/aros-cc")
  message(FATAL_ERROR "No AROS SDK at ${AROS_SDK}: set AROS_SDK to the folder that holds bin/aros-cc")
endif()

# The SDK's one wrapper compiles C or C++ by the name it is called by. A
# C++ name of our own points at it, so that a copy of the SDK in which that
# name has lost its link still builds. Made once, in the first configure;
# try_compile projects inherit it.
if(NOT AROS_CXX_WRAPPER)
  set(AROS_CXX_WRAPPER "${CMAKE_BINARY_DIR}/sdk/aros-c++")
  file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/sdk")
  file(CREATE_LINK "${AROS_SDK}/bin/aros-cc" "${AROS_CXX_WRAPPER}" SYMBOLIC)
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES AROS_SDK AROS_CXX_WRAPPER CHRONAVEL_AROS)

set(CMAKE_C_COMPILER "${AROS_SDK}/bin/aros-cc")
set(CMAKE_CXX_COMPILER "${AROS_CXX_WRAPPER}")
set(CMAKE_EXECUTABLE_SUFFIX "")
