# Each folder of Engine/ and platform/ is one static library of its own
# (position independent, so the Engine shared library can take it whole).
# Tests, benchmarks and fuzz targets link the module they exercise; its
# dependencies come along transitively. Sources are found by glob so that
# adding a file needs no edit here.

set_property(GLOBAL PROPERTY ENGINE_MODULES "")

# engine_module(<target> <folder> [DEPS ...])
function(engine_module target folder)
  cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${folder}/*.cpp ${folder}/*.c ${folder}/*.h ${folder}/*.hpp)
  if(NOT srcs)
    return()
  endif()
  add_library(${target} STATIC ${srcs})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${M_DEPS})
  set_property(GLOBAL APPEND PROPERTY ENGINE_MODULES ${target})
endfunction()

# The module a benchmark or fuzz file exercises, from its name:
# platform_<part>_<what> -> platform_<part>, <subsystem>_<what> -> engine_<subsystem>.
# Empty when the name fits neither or the module does not exist.
function(engine_module_of name out)
  set(module "")
  if(name MATCHES "^platform_([a-z]+)_")
    set(module platform_${CMAKE_MATCH_1})
  elseif(name MATCHES "^([a-z]+)_")
    set(module engine_${CMAKE_MATCH_1})
  endif()
  if(module AND NOT TARGET ${module})
    set(module "")
  endif()
  set(${out} "${module}" PARENT_SCOPE)
endfunction()
