# Precompiled headers: the Qt and GoogleTest headers that every translation unit of the Qt
# layers and of the tests would otherwise parse again. Each header is compiled once per tree,
# by a small target of its own, and reused by every target of its kind (REUSE_FROM), so a new
# test binary costs its own sources only.
#
#   VELNA_PCH         the Qt layer libraries (velna_precompile_qt: platform, datagrid, app)
#   VELNA_PCH_TESTS   the test binaries (chosen by velna_add_test)
#
# A precompiled header is force-included, so it would hide an include a source forgot. Two
# things still catch one: clang-tidy reads the library units without it (scripts/lint), and
# the Release tree builds its tests without it (scripts/build). core never gets one: it must
# not see a Qt header.
#
# Test binaries get theirs once the whole tree is known: a binary that links Qt, directly or
# through a library, shares the Qt one (built with Qt's compile options, -fPIC included, which
# a precompiled header must match); the others share the GoogleTest one.
option(VELNA_PCH "Precompile the Qt headers of the Qt layer libraries" OFF)
option(VELNA_PCH_TESTS "Precompile the Qt and GoogleTest headers of the test binaries" OFF)

set(VELNA_PCH_DIR ${CMAKE_CURRENT_LIST_DIR}/pch)

# ccache caches a unit built on a precompiled header only when told that the header's macros
# and its fresh time stamp do not matter (no unit reads __DATE__ or __TIME__).
if((VELNA_PCH OR VELNA_PCH_TESTS) AND CMAKE_CXX_COMPILER_LAUNCHER MATCHES "(^|/)ccache$")
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${CMAKE_CXX_COMPILER_LAUNCHER})
endif()

# A target that only compiles one precompiled header, for others to reuse.
function(_velna_pch_target name header)
  set(source ${CMAKE_BINARY_DIR}/velna_pch/${name}.cpp)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "")
  endif()
  add_library(${name} OBJECT ${source})
  target_link_libraries(${name} PRIVATE ${ARGN})
  target_precompile_headers(${name} PRIVATE ${VELNA_PCH_DIR}/${header})
endfunction()

function(velna_precompile_qt target)
  if(NOT VELNA_PCH)
    return()
  endif()
  if(NOT TARGET velna_pch_qt_widgets)
    _velna_pch_target(velna_pch_qt_widgets qt_widgets.h Qt6::Widgets)
  endif()
  target_precompile_headers(${target} REUSE_FROM velna_pch_qt_widgets)
endfunction()

# Whether <target> sees Qt's compile options: through what it links and, for libraries, what
# they pass on (a $<LINK_ONLY:...> entry passes on nothing to compile with).
function(_velna_sees_qt target out)
  set(pending ${target})
  set(seen "")
  set(found FALSE)
  while(NOT found)
    list(LENGTH pending left)
    if(left EQUAL 0)
      break()
    endif()
    list(POP_FRONT pending item)
    if(item IN_LIST seen OR NOT TARGET ${item})
      continue()
    endif()
    list(APPEND seen ${item})
    if(item STREQUAL target)
      get_target_property(links ${item} LINK_LIBRARIES)
    else()
      get_target_property(links ${item} INTERFACE_LINK_LIBRARIES)
    endif()
    if(NOT links)
      set(links "")
    endif()
    foreach(link IN LISTS links)
      if(link MATCHES "^Qt6?::")
        set(found TRUE)
        break()
      endif()
      if(link MATCHES "^\\$<LINK_ONLY:" OR link MATCHES "^::@")
        continue()
      endif()
      list(APPEND pending ${link})
    endforeach()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Called at the end of the top-level directory, when every test and library is defined.
function(_velna_precompile_tests)
  get_property(tests GLOBAL PROPERTY VELNA_PCH_TESTS)
  foreach(name IN LISTS tests)
    _velna_sees_qt(${name} qt)
    if(qt)
      if(NOT TARGET velna_pch_qt_tests)
        _velna_pch_target(velna_pch_qt_tests qt_tests.h Qt6::Widgets GTest::gtest)
      endif()
      target_precompile_headers(${name} REUSE_FROM velna_pch_qt_tests)
    else()
      if(NOT TARGET velna_pch_tests)
        _velna_pch_target(velna_pch_tests tests.h GTest::gtest)
      endif()
      target_precompile_headers(${name} REUSE_FROM velna_pch_tests)
    endif()
  endforeach()
endfunction()

if(VELNA_PCH_TESTS)
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _velna_precompile_tests)
endif()
