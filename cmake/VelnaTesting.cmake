# One place that registers every test binary.
#
#   velna_add_test(<name> SOURCES a.cpp ... [LIBS lib ...] [NETNS] [QT|QT_PLAIN] [PCH header]
#                  [ARGS ...])
#
# NETNS runs the test inside a private network namespace (tests/support/netns-run): every
# test that opens a module, firmware or controller port must use it.
# QT and QT_PLAIN set the offscreen platform so that no window reaches a display, and give the
# binary its one application object (tests/support/qt_test_main.cpp): QT the program's guarded
# application, QT_PLAIN a plain QApplication for tests of the layers below platform.
# PCH names the folder's shared test header, precompiled for the binaries whose sources all
# include it (VelnaPch.cmake); the others precompile <gtest/gtest.h>.
find_package(GTest REQUIRED)

function(velna_add_test name)
  cmake_parse_arguments(T "NETNS;QT;QT_PLAIN" "TIMEOUT;PCH" "SOURCES;LIBS;ARGS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest)
  if(T_QT)
    target_link_libraries(${name} PRIVATE velna_qt_test_main)
  elseif(T_QT_PLAIN)
    target_link_libraries(${name} PRIVATE velna_plain_qt_test_main)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  set(cmd $<TARGET_FILE:${name}> ${T_ARGS})
  if(T_NETNS)
    target_link_libraries(${name} PRIVATE velna_netns_guard)
    set(cmd ${PROJECT_SOURCE_DIR}/tests/support/netns-run ${cmd})
  endif()
  velna_test_pch(${name} "${T_PCH}" ${T_SOURCES})
  add_test(NAME ${name} COMMAND ${cmd})
  set(env "XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/test-config/${name}")
  if(T_QT OR T_QT_PLAIN)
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
