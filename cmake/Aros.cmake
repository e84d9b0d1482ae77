# Helpers for the AROS build (toolchain cmake/aros-i386.cmake).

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
