# One place that registers every test binary.
#
#   velna_add_test(<name> SOURCES a.cpp ... [LIBS lib ...] [NETNS] [QT] [ARGS ...])
#
# NETNS runs the test inside a private network namespace (tests/support/netns-run): every
# test that opens a module, firmware or controller port must use it.
# QT sets the offscreen platform so that no window reaches a display.
find_package(GTest REQUIRED)

function(velna_add_test name)
  cmake_parse_arguments(T "NETNS;QT" "TIMEOUT" "SOURCES;LIBS;ARGS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  set(cmd $<TARGET_FILE:${name}> ${T_ARGS})
  if(T_NETNS)
    target_link_libraries(${name} PRIVATE velna_netns_guard)
    set(cmd ${PROJECT_SOURCE_DIR}/tests/support/netns-run ${cmd})
  endif()
  add_test(NAME ${name} COMMAND ${cmd})
  set(env "XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/test-config/${name}")
  if(T_QT)
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${T_TIMEOUT})
  if(T_NETNS)
    set_tests_properties(${name} PROPERTIES LABELS netns)
  endif()
endfunction()
