# Helpers for the AROS build (toolchain cmake/aros-i386.cmake).

# add_program(NAME SOURCES...)
# Builds the program NAME from its folder's SOURCES into bin/ as an AROS
# executable, the same sources that cmake/Hosted.cmake builds for the host.
function(add_program name)
  add_executable(${name} ${ARGN})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE common)
endfunction()
