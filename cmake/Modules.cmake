# Each module is one folder of Engine/, platform/ or ailib/, built as a static
# library of its own (position independent, so the Engine shared library can
# take it whole). No module's folder holds another's, so that the folders
# show the layers (docs/architecture.md).
# Tests, benchmarks and fuzz targets link the module they exercise; its
# dependencies come along transitively. Sources are found by glob so that
# adding a file needs no edit here.

set_property(GLOBAL PROPERTY ENGINE_MODULES "")

# Module sources compiled this many to a unit (0: one by one). The CI presets
# turn it on: most of a source's compile time is the headers it shares with
# its neighbours. Developers keep 0 for quick incremental builds.
set(ENGINE_UNITY 0 CACHE STRING "Module sources compiled together per unit")
include(${CMAKE_CURRENT_LIST_DIR}/UnityAlone.cmake)

# engine_module(<target> <folder> [DEPS ...])
# DEPS may name modules that have no sources yet: they are linked once they
# exist (engine_link_modules), so a layer can be declared before it is built.
function(engine_module target folder)
  cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
  # Kept even for a module without sources, so modules above it still reach
  # the layers below it.
  set_property(GLOBAL PROPERTY ENGINE_DECLARED_DEPS_${target} ${M_DEPS})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${folder}/*.cpp ${folder}/*.c ${folder}/*.h ${folder}/*.hpp)
  if(NOT srcs)
    return()
  endif()
  add_library(${target} STATIC ${srcs})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  if(ENGINE_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ENGINE_UNITY})
    foreach(src IN LISTS srcs)
      file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${src})
      if(rel IN_LIST ENGINE_UNITY_ALONE)
        set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endif()
  # Outside libraries (imported targets, visible only in this folder's scope)
  # are linked now; modules once every module is declared.
  foreach(d IN LISTS M_DEPS)
    if(d MATCHES "::")
      target_link_libraries(${target} PUBLIC ${d})
    else()
      set_property(TARGET ${target} APPEND PROPERTY ENGINE_DEPS ${d})
    endif()
  endforeach()
  set_property(TARGET ${target} PROPERTY ENGINE_FOLDER ${folder})
  set_property(GLOBAL APPEND PROPERTY ENGINE_MODULES ${target})
endfunction()

# Links every module with those of its module DEPS that exist; in place of
# one that has no sources yet, with the modules that one names (and so on
# down). Called once all modules are declared.
function(engine_link_modules)
  get_property(modules GLOBAL PROPERTY ENGINE_MODULES)
  foreach(m IN LISTS modules)
    get_property(pending TARGET ${m} PROPERTY ENGINE_DEPS)
    set(seen "")
    while(pending)
      list(POP_FRONT pending d)
      if(d IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${d})
      if(TARGET ${d})
        target_link_libraries(${m} PUBLIC ${d})
      else()
        get_property(below GLOBAL PROPERTY ENGINE_DECLARED_DEPS_${d})
        foreach(b IN LISTS below)
          if(NOT b MATCHES "::")
            list(APPEND pending ${b})
          endif()
        endforeach()
      endif()
    endwhile()
  endforeach()
endfunction()

# The module a benchmark or fuzz file exercises, from its name: the longest
# run of leading words that names a module, platform_<part>_<what> ->
# platform_<part>, particles_<what> -> engine_particles,
# terrain_<what> -> engine_terrain. Empty when no module fits.
function(engine_module_of name out)
  set(module "")
  string(REPLACE "_" ";" words "${name}")
  list(LENGTH words n)
  math(EXPR last "${n} - 1")
  foreach(k RANGE ${last} 1 -1)
    list(SUBLIST words 0 ${k} head)
    string(JOIN "_" joined ${head})
    foreach(candidate ${joined} engine_${joined})
      if(TARGET ${candidate} AND NOT module)
        set(module ${candidate})
      endif()
    endforeach()
  endforeach()
  set(${out} "${module}" PARENT_SCOPE)
endfunction()
