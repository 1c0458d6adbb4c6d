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

# varnel_tests(<lib>...): one GoogleTest executable per *_test.cc file of the
# calling folder, linked with the given libraries and discovered by CTest.
# A folder's helper sources (*_util.cc) are linked into each of them.
function(varnel_tests)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cc)
  file(GLOB utils CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_util.cc)
  file(RELATIVE_PATH rel ${VARNEL_ROOT}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" prefix "${rel}")
  foreach(t ${tests})
    get_filename_component(base ${t} NAME_WE)
    set(exe ${prefix}_${base})
    add_executable(${exe} ${t} ${utils})
    target_compile_options(${exe} PRIVATE ${VARNEL_WARNINGS})
    target_include_directories(${exe} PRIVATE ${VARNEL_ROOT} ${CMAKE_CURRENT_SOURCE_DIR}
                               ${VARNEL_ROOT}/tests)
    target_compile_definitions(${exe} PRIVATE
      VARNEL_SOURCE_DIR="${VARNEL_ROOT}"
      VARNEL_BINARY_DIR="${CMAKE_BINARY_DIR}")
    target_link_libraries(${exe} PRIVATE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 120
                         PROPERTIES TIMEOUT 300 LABELS ${prefix})
  endforeach()
endfunction()
