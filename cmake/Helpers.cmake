# Adds each named sub-folder that has a CMakeLists.txt, so that folders can
# appear one by one without editing the file that lists them.
function(dbi_add_subdirs)
  foreach(dir IN LISTS ARGN)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# Every immediate sub-folder with a CMakeLists.txt, in name order.
function(dbi_add_all_subdirs)
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# dbi_add_test(NAME name SOURCES ... LIBS ... [LABEL label]): a GoogleTest
# executable whose main isolates the run (own prefix, data folder and
# shared-memory names). LABEL marks tests that make archives (archive), start
# processes (process) or use shared memory (shm), each binary by what it does
# most: the test command runs those several times to catch flakes.
function(dbi_add_test)
  cmake_parse_arguments(T "" "NAME;LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE dbi_test_main ${T_LIBS})
  set(props ENVIRONMENT "DBI_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  if(T_LABEL)
    list(APPEND props LABELS ${T_LABEL})
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST PROPERTIES ${props})
endfunction()
