# Precompiled headers for the test binaries (VELNA_PCH). A test binary precompiles the one
# header that every source of it includes anyway: its folder's shared test header (velna_add_test's
# PCH, such as tests/gui/gui_app.h with QtTest, the Qt Widgets basics and GoogleTest), or else
# <gtest/gtest.h>. A precompiled header is force-included; since each unit includes that header
# itself, forcing it in hides no include a unit forgot, and both trees can use them.
#
# Each header is compiled once per folder and set of linked libraries, by a small target of
# its own made in that folder, and reused (REUSE_FROM) by every test binary there that links
# the same: GCC takes a precompiled header only into units that define every macro it was
# made with, alike (Qt's QT_<MODULE>_LIB, and QtTest's QT_TESTCASE_BUILDDIR, which names the
# folder), with the same -fPIC.
#
# The libraries get none: their units include few Qt headers each, and GCC spends longer on a
# whole precompiled Qt than on parsing those. core must not see a Qt header anyway.
option(VELNA_PCH "Precompile the header each test binary's sources share" OFF)

# ccache caches a unit built on a precompiled header only when told that the header's macros
# and its fresh time stamp do not matter (no unit reads __DATE__ or __TIME__).
if(VELNA_PCH AND CMAKE_CXX_COMPILER_LAUNCHER MATCHES "(^|/)ccache$")
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${CMAKE_CXX_COMPILER_LAUNCHER})
endif()

# True in <out> when every one of <sources> (relative to this folder or absolute) includes the
# header <name> ("gui_app.h", "gtest/gtest.h") by a line of its own.
function(_velna_all_include out name)
  string(REPLACE "." "\\." pattern "${name}")
  set(pattern "#[ \t]*include[ \t]*[<\"]([^>\"]*/)?${pattern}[>\"]")
  foreach(source IN LISTS ARGN)
    get_filename_component(source ${source} ABSOLUTE)
    file(STRINGS ${source} found REGEX "${pattern}" LIMIT_COUNT 1)
    if(NOT found)
      set(${out} FALSE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} TRUE PARENT_SCOPE)
endfunction()

# Called by velna_add_test once <target> links what it needs: <header> is the folder's shared
# test header (a path, or empty), <sources> the binary's own sources. The binaries are grouped
# when the folder ends; a header is precompiled only for a group of two or more, since for one
# binary it costs more than it saves.
function(velna_test_pch target header)
  if(NOT VELNA_PCH)
    return()
  endif()
  set(name "")
  if(header)
    get_filename_component(base ${header} NAME)
    _velna_all_include(all ${base} ${ARGN})
    if(all)
      set(name ${base})
      set(path ${header})
    endif()
  endif()
  if(NOT name)
    _velna_all_include(all gtest/gtest.h ${ARGN})
    if(NOT all)
      return()
    endif()
    set(name gtest.h)
    set(path <gtest/gtest.h>)
  endif()
  # Binaries that link the same libraries compile with the same macros and options.
  get_target_property(links ${target} LINK_LIBRARIES)
  string(SHA1 kind "${links}")
  string(SUBSTRING ${kind} 0 8 kind)
  string(MAKE_C_IDENTIFIER "${name}_${kind}" group)
  get_directory_property(groups VELNA_PCH_GROUPS)
  if(NOT groups)
    cmake_language(DEFER CALL _velna_pch_folder)
  endif()
  if(NOT group IN_LIST groups)
    set_property(DIRECTORY APPEND PROPERTY VELNA_PCH_GROUPS ${group})
    set_property(DIRECTORY PROPERTY VELNA_PCH_${group}_HEADER ${path})
    set_property(DIRECTORY PROPERTY VELNA_PCH_${group}_LINKS "${links}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY VELNA_PCH_${group}_TARGETS ${target})
endfunction()

# At the end of a test folder: one donor target per group of two or more binaries, made in
# that folder, compiles the header with the group's libraries; the group reuses it.
function(_velna_pch_folder)
  get_directory_property(groups VELNA_PCH_GROUPS)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(MAKE_C_IDENTIFIER "${folder}" where)
  foreach(group IN LISTS groups)
    get_directory_property(targets VELNA_PCH_${group}_TARGETS)
    list(LENGTH targets count)
    if(count LESS 2)
      continue()
    endif()
    get_directory_property(path VELNA_PCH_${group}_HEADER)
    get_directory_property(links VELNA_PCH_${group}_LINKS)
    set(donor velna_pch_${where}_${group})
    set(source ${CMAKE_CURRENT_BINARY_DIR}/velna_pch/${donor}.cpp)
    if(NOT EXISTS ${source})
      file(WRITE ${source} "")
    endif()
    add_library(${donor} OBJECT ${source})
    target_link_libraries(${donor} PRIVATE ${links})
    target_precompile_headers(${donor} PRIVATE ${path})
    foreach(target IN LISTS targets)
      target_precompile_headers(${target} REUSE_FROM ${donor})
    endforeach()
  endforeach()
endfunction()
