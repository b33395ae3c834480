# One static library per top folder of src/, linked along the layers.
#
# A library compiles against an include root of its own that links only its
# folder and the folders of the layers it names (and theirs, transitively), so
# an include that reaches up or sideways fails to compile instead of building
# silently. Adding a top folder is one call:
#
#   quillmoor_layer(archives LAYERS persistence PACKAGES PkgConfig::LIBARCHIVE)
#
# SEPARATE_SOURCES compiles each source of the library on its own instead of
# in batches: for folders whose sources reuse private names or pull in C
# headers whose names collide with ours.

set(QM_LAYER_ROOTS ${CMAKE_BINARY_DIR}/layers)

function(quillmoor_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 QM "SEPARATE_SOURCES" "" "LAYERS;PACKAGES;SOURCES")
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${name}/*.cpp)
  add_library(quillmoor_${name} STATIC ${sources} ${QM_SOURCES})

  set(visible ${name})
  set(linked)
  foreach(layer IN LISTS QM_LAYERS)
    get_property(below GLOBAL PROPERTY QM_LAYER_VISIBLE_${layer})
    if(NOT below)
      message(FATAL_ERROR "layer ${name} names ${layer}, which is not defined before it")
    endif()
    list(APPEND visible ${below})
    list(APPEND linked quillmoor_${layer})
  endforeach()
  list(REMOVE_DUPLICATES visible)
  set_property(GLOBAL PROPERTY QM_LAYER_VISIBLE_${name} ${visible})

  set(root ${QM_LAYER_ROOTS}/${name})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root})
  foreach(folder IN LISTS visible)
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
  endforeach()

  target_include_directories(quillmoor_${name} PRIVATE ${root})
  target_compile_options(quillmoor_${name} PRIVATE ${QM_WARNINGS})
  # Every layer parses the same outside headers with the same options, so one
  # precompiled copy, the first layer's, serves them all.
  if(TARGET quillmoor_support AND NOT name STREQUAL "support")
    target_precompile_headers(quillmoor_${name} REUSE_FROM quillmoor_support)
  else()
    target_precompile_headers(quillmoor_${name} PRIVATE ${QM_PRECOMPILED})
  endif()
  # Sources compile in batches of eight, so the templates they share are
  # instantiated once per batch; names private to a source must then differ
  # from those of its neighbours. A batch includes its sources, which makes
  # GCC take their anonymous namespaces for a header's.
  if(NOT QM_SEPARATE_SOURCES)
    set_target_properties(quillmoor_${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    target_compile_options(quillmoor_${name} PRIVATE -Wno-subobject-linkage)
  endif()
  target_link_libraries(quillmoor_${name} PUBLIC quillmoor_base ${linked} ${QM_PACKAGES})
endfunction()
