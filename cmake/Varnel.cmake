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
