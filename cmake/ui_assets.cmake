# The embedded web interface: the UI build (when VELK_BUILD_UI is on) runs into this build
# tree's own folders, the asset-table generator turns its output into C++ source, and that
# source becomes the static library velk_assets, which velk_shell links. With the UI off, a
# one-page fixture stands in so that everything still links and starts.

# The UI reads the build settings from a module generated into the build tree (never into
# ui/, which several build trees share); its Vite config finds it through VELK_GENERATED_DIR.
# configure_file rewrites it only when its content changes, so an unchanged configure does
# not trigger a UI rebuild.
set(VELK_UI_SETTINGS ${VELK_GENERATED_DIR}/ui/settings.ts)
configure_file(${CMAKE_CURRENT_LIST_DIR}/ui_settings.ts.in ${VELK_UI_SETTINGS} @ONLY NEWLINE_STYLE UNIX)

set(VELK_ASSETS_SOURCE ${VELK_GENERATED_DIR}/velk/asset_table.cpp)

if(VELK_BUILD_UI)
  find_program(NPM_EXECUTABLE npm REQUIRED)
  set(VELK_UI_OUT ${CMAKE_BINARY_DIR}/ui-build)
  set(VELK_UI_WORK ${CMAKE_BINARY_DIR}/ui-work)
  set(VELK_UI_STAMP ${CMAKE_BINARY_DIR}/ui-build.stamp)
  # The UI build runs modules it writes into VELK_UI_WORK, outside ui/; Node resolves their
  # imports by walking up from there, so the build tree gets a link to ui/node_modules.
  if(NOT EXISTS ${CMAKE_BINARY_DIR}/node_modules AND NOT IS_SYMLINK ${CMAKE_BINARY_DIR}/node_modules)
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/ui/node_modules ${CMAKE_BINARY_DIR}/node_modules SYMBOLIC)
  endif()
  file(GLOB_RECURSE VELK_UI_INPUTS CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/ui/src/*
    ${CMAKE_SOURCE_DIR}/ui/static/*
    ${CMAKE_SOURCE_DIR}/ui/scripts/*)
  list(APPEND VELK_UI_INPUTS
    ${CMAKE_SOURCE_DIR}/ui/package.json
    ${CMAKE_SOURCE_DIR}/ui/package-lock.json
    ${CMAKE_SOURCE_DIR}/ui/svelte.config.js
    ${CMAKE_SOURCE_DIR}/ui/vite.config.ts
    ${CMAKE_SOURCE_DIR}/ui/tsconfig.json
    ${VELK_UI_SETTINGS})
  list(FILTER VELK_UI_INPUTS EXCLUDE REGEX "\\.test\\.ts$")
  # The npm packages are installed by the project's scripts, never here: a build must not
  # change ui/node_modules, which other build trees share.
  add_custom_command(
    OUTPUT ${VELK_UI_STAMP}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${VELK_UI_OUT}
    COMMAND ${CMAKE_COMMAND} -E env VELK_UI_OUT=${VELK_UI_OUT} VELK_UI_WORK=${VELK_UI_WORK}
      VELK_GENERATED_DIR=${VELK_GENERATED_DIR} ${NPM_EXECUTABLE} run build --silent
    COMMAND ${CMAKE_COMMAND} -E touch ${VELK_UI_STAMP}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/ui
    DEPENDS ${VELK_UI_INPUTS}
    COMMENT "Building the web interface"
    VERBATIM)
  set(VELK_ASSETS_FOLDER ${VELK_UI_OUT})
  set(VELK_ASSETS_DEPENDS ${VELK_UI_STAMP})
else()
  set(VELK_ASSETS_FOLDER ${CMAKE_SOURCE_DIR}/tools/asset_table/fixture)
  file(GLOB_RECURSE VELK_ASSETS_DEPENDS CONFIGURE_DEPENDS ${VELK_ASSETS_FOLDER}/*)
endif()

add_custom_command(
  OUTPUT ${VELK_ASSETS_SOURCE}
  COMMAND velk-asset-table ${VELK_ASSETS_FOLDER} ${VELK_ASSETS_SOURCE}
  DEPENDS velk-asset-table ${VELK_ASSETS_DEPENDS}
  COMMENT "Generating the asset table"
  VERBATIM)

add_library(velk_assets STATIC ${VELK_ASSETS_SOURCE})
target_include_directories(velk_assets PRIVATE ${CMAKE_SOURCE_DIR}/src)
# The table's readers in velk_shell decompress its Brotli streams.
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
target_link_libraries(velk_assets INTERFACE PkgConfig::BROTLIDEC)
