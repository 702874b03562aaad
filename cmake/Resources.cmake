# Resources appended to built executables (format and rules:
# platform/resources/resources.h), and the two library payloads the program
# carries. Include after project(): the runtime library is found through the
# C++ compiler.
include_guard(GLOBAL)

# dbi_append_resources(TARGET tgt RESOURCES NAME1 file1 NAME2 file2 ...)
#
# After every link of `tgt`, the packer appends the named files to the built
# executable (in place, through a temporary file and a rename; a name already
# there is replaced). Relative file names are taken from the calling folder.
# The files, and the packer itself, are link dependencies of `tgt`: a changed
# payload relinks it, which appends again (a POST_BUILD step cannot have
# dependencies of its own).
#
# `strip` drops appended data, so nothing may strip the executable after this
# step: no `cmake --install --strip`, no `install(... )` with stripping.
function(dbi_append_resources)
  cmake_parse_arguments(R "" "TARGET" "RESOURCES" ${ARGN})
  if(R_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "dbi_append_resources: unexpected arguments: ${R_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT R_TARGET)
    message(FATAL_ERROR "dbi_append_resources: TARGET is missing")
  endif()
  list(LENGTH R_RESOURCES count)
  math(EXPR odd "${count} % 2")
  if(count EQUAL 0 OR odd)
    message(FATAL_ERROR "dbi_append_resources(${R_TARGET}): RESOURCES takes pairs of NAME file")
  endif()

  set(pack_args "")
  set(files "")
  math(EXPR last "${count} - 2")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET R_RESOURCES ${i} name)
    list(GET R_RESOURCES ${j} file)
    if(name MATCHES "=" OR NOT name MATCHES "^[!-~]+$")
      message(FATAL_ERROR "dbi_append_resources(${R_TARGET}): bad resource name \"${name}\"")
    endif()
    if(file STREQUAL "")
      message(FATAL_ERROR "dbi_append_resources(${R_TARGET}): no file for resource ${name}")
    endif()
    cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE)
    list(APPEND pack_args "${name}=${file}")
    list(APPEND files "${file}")
  endforeach()

  add_custom_command(TARGET ${R_TARGET} POST_BUILD
    COMMAND $<TARGET_FILE:dbipack> add $<TARGET_FILE:${R_TARGET}> ${pack_args}
    COMMENT "Appending resources to ${R_TARGET}"
    VERBATIM)
  add_dependencies(${R_TARGET} dbipack)
  set_property(TARGET ${R_TARGET} APPEND PROPERTY LINK_DEPENDS ${files} $<TARGET_FILE:dbipack>)
endfunction()

# LIB7Z: the 7-Zip archive library of Debian's p7zip-full.
if(NOT DBI_LIB7Z_PATH OR NOT EXISTS "${DBI_LIB7Z_PATH}")
  set(_dbi_lib7z "")
  execute_process(COMMAND dpkg -L p7zip-full
    OUTPUT_VARIABLE _dbi_out RESULT_VARIABLE _dbi_rc ERROR_QUIET)
  if(_dbi_rc EQUAL 0)
    string(REPLACE "\n" ";" _dbi_lines "${_dbi_out}")
    foreach(_dbi_line IN LISTS _dbi_lines)
      if(_dbi_line MATCHES "/7z\\.so$" AND EXISTS "${_dbi_line}")
        set(_dbi_lib7z "${_dbi_line}")
        break()
      endif()
    endforeach()
  endif()
  set(DBI_LIB7Z_PATH "${_dbi_lib7z}" CACHE FILEPATH "7-Zip archive library carried as resource LIB7Z" FORCE)
  if(NOT _dbi_lib7z)
    message(WARNING "p7zip-full is not installed (no 7z.so found with dpkg -L p7zip-full): "
                    "the program cannot carry LIB7Z. Install it (scripts/setup.sh) and configure again.")
  endif()
endif()

# LIBB1: the C++ runtime library the program is linked with.
if(NOT DBI_LIBB1_PATH OR NOT EXISTS "${DBI_LIBB1_PATH}")
  set(_dbi_libb1 "")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++.so.6
    OUTPUT_VARIABLE _dbi_out OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _dbi_rc ERROR_QUIET)
  # A compiler that does not know the file prints the bare name back.
  if(_dbi_rc EQUAL 0 AND IS_ABSOLUTE "${_dbi_out}" AND EXISTS "${_dbi_out}")
    file(REAL_PATH "${_dbi_out}" _dbi_libb1)
  endif()
  set(DBI_LIBB1_PATH "${_dbi_libb1}" CACHE FILEPATH "C++ runtime library carried as resource LIBB1" FORCE)
  if(NOT _dbi_libb1)
    message(WARNING "${CMAKE_CXX_COMPILER} -print-file-name=libstdc++.so.6 found no library: "
                    "the program cannot carry LIBB1.")
  endif()
endif()

# The library pairs that were found, ready for dbi_append_resources:
#   dbi_append_resources(TARGET prog RESOURCES TxtTransl ... ${DBI_LIBRARY_RESOURCES})
set(DBI_LIBRARY_RESOURCES "")
if(DBI_LIB7Z_PATH)
  list(APPEND DBI_LIBRARY_RESOURCES LIB7Z "${DBI_LIB7Z_PATH}")
endif()
if(DBI_LIBB1_PATH)
  list(APPEND DBI_LIBRARY_RESOURCES LIBB1 "${DBI_LIBB1_PATH}")
endif()
