# Shared build settings of our own targets.

set(VXP_WARNING_FLAGS -Wall -Wextra -Werror)

if(VXP_SANITIZE)
  set(VXP_SANITIZER_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_compile_options(${VXP_SANITIZER_FLAGS})
  add_link_options(${VXP_SANITIZER_FLAGS})
endif()

# vxp_target_defaults(<target>): warnings as errors, project-root includes.
function(vxp_target_defaults target)
  target_compile_options(${target} PRIVATE ${VXP_WARNING_FLAGS})
  target_compile_definitions(${target} PRIVATE QT_MESSAGELOGCONTEXT)
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
endfunction()

# vxp_add_library(<name> SOURCES ... LIBS ...): one static library per subsystem.
function(vxp_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  vxp_target_defaults(${name})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# vxp_add_test(<name> SOURCES ... LIBS ... [SERIAL] [XVFB] [TIMEOUT s] [ENV k=v ...]):
# a QtTest executable under CTest, headless, with its own HOME, settings
# location and temporary directory so that no test touches the user's files
# or another test's files. XVFB runs it on a virtual X display of its own
# (the xcb platform) instead of the offscreen platform.
function(vxp_add_test name)
  cmake_parse_arguments(ARG "SERIAL;XVFB" "TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  vxp_target_defaults(${name})
  target_link_libraries(${name} PRIVATE Qt5::Test ${ARG_LIBS})
  if(TARGET vxp_install_tree)
    add_dependencies(${name} vxp_install_tree)
  endif()
  set(home ${CMAKE_BINARY_DIR}/testhome/${name})
  set(display)
  if(ARG_XVFB)
    set(display ${CMAKE_SOURCE_DIR}/cmake/run-xvfb.sh)
  endif()
  add_test(NAME ${name}
           COMMAND ${CMAKE_COMMAND} -E env ${ARG_ENV}
                   ${CMAKE_SOURCE_DIR}/cmake/run-test.sh ${home} ${display} $<TARGET_FILE:${name}>)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  if(ARG_SERIAL)
    set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
  endif()
endfunction()
