# Shared build rules of the Varnel tree.

set(VARNEL_ROOT ${CMAKE_SOURCE_DIR})

# Warnings as errors in our own code.
# The tree is kept clean with GCC and with clang (the sanitizer and fuzz
# builds), each with its own warning set.
set(VARNEL_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers -Werror)

if(VARNEL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(VARNEL_FUZZ)
  # An undefined-behaviour finding (with clang: also a load of a value that
  # is no valid enumeration or bool) stops the run like a crash, so that
  # libFuzzer keeps its input.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# varnel_area(<name> [USES <library>...]): the static library of one folder
# of the client library, made of every *.cc file of the calling folder.  It
# links the libraries of the folders it USES, and only those: each of them
# must be declared before it (docs/layers.md gives the order), so a call
# into a folder above fails to link.  Outside libraries (OpenSSL, zlib)
# are named with USES as well.
function(varnel_area name)
  cmake_parse_arguments(A "" "" "USES" ${ARGN})
  get_property(below GLOBAL PROPERTY VARNEL_P4_AREAS)
  foreach(dep ${A_USES})
    if(dep MATCHES "^p4_" AND NOT dep IN_LIST below)
      message(FATAL_ERROR "${name} uses ${dep}, which is not below it")
    endif()
  endforeach()
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc
                                   ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${VARNEL_ROOT})
  target_compile_options(${name} PRIVATE ${VARNEL_WARNINGS})
  target_link_libraries(${name} PUBLIC ${A_USES})
  set_property(GLOBAL APPEND PROPERTY VARNEL_P4_AREAS ${name})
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
