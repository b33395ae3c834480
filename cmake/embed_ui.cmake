# The web interface is built by npm into ui/build and compiled into the
# executable as a table of byte arrays (see src/shell/ui_assets.hpp).
set(QM_UI_DIR ${CMAKE_SOURCE_DIR}/ui)
set(QM_UI_BUILD_DIR ${QM_UI_DIR}/build)
set(QM_UI_ASSETS_CPP ${CMAKE_BINARY_DIR}/generated/ui_assets_data.cpp)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/generated)

add_executable(embed_assets ${CMAKE_SOURCE_DIR}/tools/embed_assets.cpp)
target_link_libraries(embed_assets PRIVATE PkgConfig::BROTLIENC)

file(GLOB_RECURSE QM_UI_INPUTS CONFIGURE_DEPENDS
  ${QM_UI_DIR}/src/* ${QM_UI_DIR}/static/*)
list(APPEND QM_UI_INPUTS ${QM_UI_DIR}/package.json)

set(QM_UI_STAMP "")
if(QUILLMOOR_BUILD_UI AND EXISTS ${QM_UI_DIR}/package.json)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/generated/ui_build.stamp
    COMMAND npm run build --silent
    COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/generated/ui_build.stamp
    WORKING_DIRECTORY ${QM_UI_DIR}
    DEPENDS ${QM_UI_INPUTS}
    COMMENT "Building the web interface"
    VERBATIM)
  set(QM_UI_STAMP ${CMAKE_BINARY_DIR}/generated/ui_build.stamp)
else()
  # Built elsewhere (or not at all): re-embed whenever the output changes.
  file(GLOB_RECURSE QM_UI_STAMP CONFIGURE_DEPENDS ${QM_UI_BUILD_DIR}/*)
endif()

add_custom_command(
  OUTPUT ${QM_UI_ASSETS_CPP}
  COMMAND embed_assets ${QM_UI_BUILD_DIR} ${QM_UI_ASSETS_CPP}
  DEPENDS embed_assets ${QM_UI_STAMP}
  COMMENT "Embedding the web interface"
  VERBATIM)
