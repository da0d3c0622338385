# Precompiled headers for the test binaries (VELNA_PCH): the Qt and GoogleTest headers that
# every test unit would otherwise parse again. Each header is compiled once per tree, by a
# small target of its own, and reused by every test binary of its kind (REUSE_FROM), so a new
# test binary costs its own sources only. A binary that links Qt Widgets, directly or through
# a library, shares the Qt one (built with Qt's compile options, -fPIC included, which a
# precompiled header must match); one without Qt shares the GoogleTest one.
#
# A precompiled header is force-included, so it would hide an include a test forgot: the
# Release tree builds its tests without (scripts/build), so such a test still fails there.
# The libraries get none: their units include few Qt headers each, and GCC spends longer on a
# whole precompiled Qt than on parsing those. core must not see a Qt header anyway.
option(VELNA_PCH "Precompile the Qt and GoogleTest headers of the test binaries" OFF)

set(VELNA_PCH_DIR ${CMAKE_CURRENT_LIST_DIR}/pch)

# ccache caches a unit built on a precompiled header only when told that the header's macros
# and its fresh time stamp do not matter (no unit reads __DATE__ or __TIME__).
if(VELNA_PCH AND CMAKE_CXX_COMPILER_LAUNCHER MATCHES "(^|/)ccache$")
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${CMAKE_CXX_COMPILER_LAUNCHER})
endif()

# <target> reuses the precompiled <header>, compiled once by a target of its own, <donor>,
# that links <libs> to be built with their compile options.
function(_velna_reuse_pch target donor header)
  if(NOT TARGET ${donor})
    set(source ${CMAKE_BINARY_DIR}/velna_pch/${donor}.cpp)
    if(NOT EXISTS ${source})
      file(WRITE ${source} "")
    endif()
    add_library(${donor} OBJECT ${source})
    target_link_libraries(${donor} PRIVATE ${ARGN})
    target_precompile_headers(${donor} PRIVATE ${VELNA_PCH_DIR}/${header})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${donor})
endfunction()

# What of Qt <target> compiles with, through what it links and, for libraries, what they pass
# on (a $<LINK_ONLY:...> entry passes on nothing to compile with): "widgets" when Qt Widgets,
# "qt" when only other Qt modules, "none" when no Qt.
function(_velna_qt_seen target out)
  set(pending ${target})
  set(seen "")
  set(found none)
  while(NOT found STREQUAL "widgets")
    list(LENGTH pending left)
    if(left EQUAL 0)
      break()
    endif()
    list(POP_FRONT pending item)
    if(item IN_LIST seen OR NOT TARGET "${item}")
      continue()
    endif()
    list(APPEND seen ${item})
    if(item MATCHES "^Qt6?::Widgets$")
      set(found widgets)
    elseif(item MATCHES "^Qt6?::")
      set(found qt)
    endif()
    if(item STREQUAL target)
      get_target_property(links ${item} LINK_LIBRARIES)
    else()
      get_target_property(links ${item} INTERFACE_LINK_LIBRARIES)
    endif()
    if(NOT links)
      set(links "")
    endif()
    foreach(link IN LISTS links)
      if(NOT link MATCHES "^\\$<LINK_ONLY:" AND NOT link MATCHES "^::@")
        list(APPEND pending ${link})
      endif()
    endforeach()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Called at the end of the top-level directory, when every test and library is defined.
function(_velna_precompile_tests)
  get_property(tests GLOBAL PROPERTY VELNA_PCH_TESTS)
  foreach(name IN LISTS tests)
    # A precompiled header also fits only units with every macro it was made with (Qt's
    # QT_<MODULE>_LIB): a binary with Qt but not Qt Widgets gets none.
    _velna_qt_seen(${name} qt)
    if(qt STREQUAL "widgets")
      _velna_reuse_pch(${name} velna_pch_qt_tests qt_tests.h Qt6::Widgets GTest::gtest)
    elseif(qt STREQUAL "none")
      _velna_reuse_pch(${name} velna_pch_tests tests.h GTest::gtest)
    endif()
  endforeach()
endfunction()

if(VELNA_PCH)
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _velna_precompile_tests)
endif()
