# Shared build rules of the Varnel tree.

set(VARNEL_ROOT ${CMAKE_SOURCE_DIR})

# Warnings as errors in our own code.
set(VARNEL_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers -Werror)
if(VARNEL_FUZZ)
  # The fuzz build uses clang, whose warning set differs from the compiler
  # the tree is kept clean with; its warnings must not stop fuzzing.
  list(APPEND VARNEL_WARNINGS -Wno-error)
endif()

if(VARNEL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(VARNEL_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# varnel_area(<name> [<source>...]): one object library for a folder of
# the client library.  With no sources given, every *.cc file of the
# calling folder is taken.
function(varnel_area name)
  set(srcs ${ARGN})
  if(NOT srcs)
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc
                                     ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  endif()
  if(NOT srcs)
    return()
  endif()
  # The object library is <name>_objs: the layer libraries below take the
  # names p4_sys, p4_net and p4_rpc, which are also area names.
  add_library(${name}_objs OBJECT ${srcs})
  target_include_directories(${name}_objs PUBLIC ${VARNEL_ROOT})
  target_compile_options(${name}_objs PRIVATE ${VARNEL_WARNINGS})
  target_link_libraries(${name}_objs PUBLIC OpenSSL::SSL OpenSSL::Crypto ZLIB::ZLIB)
  set_property(GLOBAL APPEND PROPERTY VARNEL_P4_AREAS ${name})
endfunction()

# Gather the areas into static libraries by layer.  The areas of one layer
# call each other (support and system layer, errors and dictionaries), so
# each library holds every object of its layer and of the layers below:
#   p4_sys  support msgs i18n diff dbsupp sys zlib
#   p4_net  p4_sys + net
#   p4_rpc  p4_net + rpc
#   p4      p4_rpc + client (the whole client library)
# A test links the lowest library that holds what it tests, so that work in
# a higher layer cannot stop a lower layer's tests from building.
function(varnel_finish_p4)
  get_property(areas GLOBAL PROPERTY VARNEL_P4_AREAS)
  set(layers p4_sys p4_net p4_rpc p4)
  set(p4_sys_areas p4_support p4_msgs p4_i18n p4_diff p4_dbsupp p4_sys p4_zlib)
  set(p4_net_areas p4_net)
  set(p4_rpc_areas p4_rpc)
  set(p4_areas p4_client)
  set(objs)
  foreach(layer ${layers})
    foreach(a ${${layer}_areas})
      if(a IN_LIST areas)
        list(APPEND objs $<TARGET_OBJECTS:${a}_objs>)
      endif()
    endforeach()
    if(objs)
      add_library(${layer} STATIC ${objs})
      target_include_directories(${layer} PUBLIC ${VARNEL_ROOT})
      target_link_libraries(${layer} PUBLIC OpenSSL::SSL OpenSSL::Crypto ZLIB::ZLIB
                            Threads::Threads ${CMAKE_DL_LIBS})
    else()
      add_library(${layer} INTERFACE)
      target_include_directories(${layer} INTERFACE ${VARNEL_ROOT})
    endif()
  endforeach()
endfunction()

# varnel_tests(<lib>... [OWN_PROCESS <file>...]): one GoogleTest executable,
# <folder>_tests, for the *_test.cc files of the calling folder, linked with
# the given libraries; CTest discovers each TEST of it as a test of its own
# (named Suite.Name, labelled with the folder).  A file named after
# OWN_PROCESS gets an executable of its own, <folder>_<file>: it replaces
# process-wide behaviour (operator new, the umask at start-up) or needs
# nothing else to have run in its program.  The folder's helper sources
# (*_util.cc) are built once and linked into each executable.
function(varnel_tests)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "" "OWN_PROCESS")
  set(libs ${arg_UNPARSED_ARGUMENTS})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cc)
  file(GLOB utils CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_util.cc)
  file(RELATIVE_PATH rel ${VARNEL_ROOT}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" prefix "${rel}")

  set(shared)
  set(own)
  foreach(t ${tests})
    get_filename_component(name ${t} NAME)
    if(name IN_LIST arg_OWN_PROCESS)
      list(APPEND own ${t})
    else()
      list(APPEND shared ${t})
    endif()
  endforeach()
  foreach(name ${arg_OWN_PROCESS})
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${name})
      message(FATAL_ERROR "varnel_tests: no ${name} in ${CMAKE_CURRENT_SOURCE_DIR}")
    endif()
  endforeach()

  set(common_link ${libs} GTest::gtest GTest::gmock GTest::gtest_main)
  if(utils)
    add_library(${prefix}_testutil OBJECT ${utils})
    varnel_test_settings(${prefix}_testutil)
    target_link_libraries(${prefix}_testutil PRIVATE ${common_link})
    list(PREPEND common_link ${prefix}_testutil)
  endif()

  set(exes)
  if(shared)
    add_executable(${prefix}_tests ${shared})
    list(APPEND exes ${prefix}_tests)
  endif()
  foreach(t ${own})
    get_filename_component(base ${t} NAME_WE)
    add_executable(${prefix}_${base} ${t})
    list(APPEND exes ${prefix}_${base})
  endforeach()
  foreach(exe ${exes})
    varnel_test_settings(${exe})
    target_link_libraries(${exe} PRIVATE ${common_link})
    gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 120
                         PROPERTIES TIMEOUT 300 LABELS ${prefix})
  endforeach()
  # The folder's test executables, for dependencies set by the caller.
  set(VARNEL_TEST_TARGETS ${exes} PARENT_SCOPE)
endfunction()

# Compile settings of test sources: warnings as errors, the tree's root and
# the calling test folder on the include path, the source and build roots.
function(varnel_test_settings target)
  target_compile_options(${target} PRIVATE ${VARNEL_WARNINGS})
  target_include_directories(${target} PRIVATE ${VARNEL_ROOT} ${CMAKE_CURRENT_SOURCE_DIR}
                             ${VARNEL_ROOT}/tests)
  target_compile_definitions(${target} PRIVATE
    VARNEL_SOURCE_DIR="${VARNEL_ROOT}"
    VARNEL_BINARY_DIR="${CMAKE_BINARY_DIR}")
endfunction()
