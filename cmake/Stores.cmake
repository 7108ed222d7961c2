# The program's own data: the theme store and the help store are packed at
# build time from assets/ (and from the pictures tools/make_theme draws) and
# embedded in the static library pictavio_stores.
#
#   theme store: <build>/stores/theme.manifest (drawn), then assets/theme/*.manifest
#   help store:  assets/help/*.manifest, then <build>/stores/help_pictures.manifest (drawn)
#
# Missing inputs leave a store smaller (an empty help store at worst); the
# build never depends on assets being present.

set(PV_STORES_DIR ${PROJECT_BINARY_DIR}/stores)
set(PV_TOOLS_DIR ${PROJECT_SOURCE_DIR}/tools)
set(PV_ASSETS_DIR ${PROJECT_SOURCE_DIR}/assets)

# Programs that run during the build are built without sanitizer or fuzzer
# instrumentation: they only read our own assets, and a leak report from a
# library they use must not fail the build.
function(pictavio_host_tool target)
  foreach(prop COMPILE_OPTIONS LINK_OPTIONS)
    get_target_property(opts ${target} ${prop})
    if(opts)
      list(FILTER opts EXCLUDE REGEX "^-f(no-)?sanitize")
      set_target_properties(${target} PROPERTIES ${prop} "${opts}")
    endif()
  endforeach()
endfunction()

# --- pack_store: the store packer (its own copy of the store code, so it
#     builds without the engine's instrumentation) ----------------------------
add_executable(pack_store ${PV_TOOLS_DIR}/pack_store.cpp
  ${SRC}/data/data_store.cpp ${SRC}/data/pair_codec.cpp
  ${SRC}/data/store_writer.cpp ${SRC}/data/named_data.cpp)
target_include_directories(pack_store PRIVATE ${SRC})
pictavio_host_tool(pack_store)

if(NOT PICTAVIO_WITH_UI)
  return()
endif()

# --- make_theme: draws the theme and help pictures and their manifests ------
set(PV_THEME_MANIFESTS)
set(PV_HELP_PICTURE_MANIFEST)
file(GLOB MAKE_THEME_SOURCES CONFIGURE_DEPENDS ${PV_TOOLS_DIR}/make_theme/*.cpp)
if(MAKE_THEME_SOURCES)
  file(GLOB MAKE_THEME_HEADERS CONFIGURE_DEPENDS ${PV_TOOLS_DIR}/make_theme/*.h)
  add_executable(make_theme ${MAKE_THEME_SOURCES} ${MAKE_THEME_HEADERS})
  target_include_directories(make_theme PRIVATE ${PV_TOOLS_DIR}/make_theme)
  target_link_libraries(make_theme PRIVATE Qt6::Gui)
  pictavio_host_tool(make_theme)
  add_custom_command(
    OUTPUT ${PV_STORES_DIR}/theme.manifest ${PV_STORES_DIR}/help_pictures.manifest
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PV_STORES_DIR}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:make_theme> ${PV_STORES_DIR}
    DEPENDS make_theme
    COMMENT "Drawing the theme and help pictures"
    VERBATIM)
  set(PV_THEME_MANIFESTS ${PV_STORES_DIR}/theme.manifest)
  set(PV_HELP_PICTURE_MANIFEST ${PV_STORES_DIR}/help_pictures.manifest)
endif()

# --- the two stores -----------------------------------------------------------
# Manifests in name order; every file under the asset folders counts as an
# input, so editing a document or a hand-drawn picture repacks its store.
file(GLOB THEME_ASSET_MANIFESTS CONFIGURE_DEPENDS ${PV_ASSETS_DIR}/theme/*.manifest)
file(GLOB HELP_ASSET_MANIFESTS CONFIGURE_DEPENDS ${PV_ASSETS_DIR}/help/*.manifest)
file(GLOB_RECURSE THEME_ASSET_FILES CONFIGURE_DEPENDS ${PV_ASSETS_DIR}/theme/*)
file(GLOB_RECURSE HELP_ASSET_FILES CONFIGURE_DEPENDS ${PV_ASSETS_DIR}/help/*)
list(SORT THEME_ASSET_MANIFESTS)
list(SORT HELP_ASSET_MANIFESTS)
list(APPEND PV_THEME_MANIFESTS ${THEME_ASSET_MANIFESTS})
set(PV_HELP_MANIFESTS ${HELP_ASSET_MANIFESTS} ${PV_HELP_PICTURE_MANIFEST})

set(PV_THEME_STORE ${PV_STORES_DIR}/theme.pvs)
set(PV_HELP_STORE ${PV_STORES_DIR}/help.pvs)
add_custom_command(
  OUTPUT ${PV_THEME_STORE}
  COMMAND pack_store ${PV_THEME_STORE} ${PV_THEME_MANIFESTS}
  DEPENDS pack_store ${PV_THEME_MANIFESTS} ${THEME_ASSET_FILES}
  COMMENT "Packing the theme store"
  VERBATIM)
add_custom_command(
  OUTPUT ${PV_HELP_STORE}
  COMMAND pack_store ${PV_HELP_STORE} ${PV_HELP_MANIFESTS}
  DEPENDS pack_store ${PV_HELP_MANIFESTS} ${HELP_ASSET_FILES}
  COMMENT "Packing the help store"
  VERBATIM)

# --- pictavio_stores: both stores as read-only data in the program -----------
# The assembler copies the files in with .incbin, which costs nothing however
# large they are. The object depends on the store files; the compiler cache is
# off for it because it cannot see .incbin inputs.
foreach(path ${PV_THEME_STORE} ${PV_HELP_STORE})
  if(path MATCHES "[\"\\\\\n]")
    message(FATAL_ERROR "The build folder path must not hold quotes or backslashes: ${path}")
  endif()
endforeach()
configure_file(${PV_TOOLS_DIR}/embedded_stores.cpp.in ${PV_STORES_DIR}/embedded_stores.cpp @ONLY)
add_library(pictavio_stores STATIC ${PV_STORES_DIR}/embedded_stores.cpp ${PV_THEME_STORE} ${PV_HELP_STORE})
set_source_files_properties(${PV_STORES_DIR}/embedded_stores.cpp PROPERTIES
  OBJECT_DEPENDS "${PV_THEME_STORE};${PV_HELP_STORE}")
set_target_properties(pictavio_stores PROPERTIES CXX_COMPILER_LAUNCHER "")
target_include_directories(pictavio_stores PUBLIC ${SRC})
if(TARGET pictavio_app)
  target_link_libraries(pictavio_app PUBLIC pictavio_stores)
endif()
