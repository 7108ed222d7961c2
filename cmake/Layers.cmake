# One library target per layer; dependencies point downward only. The include
# lines are checked against the layers before anything is compiled.
# Sources are gathered per folder so adding a file needs no edit here.

set(SRC ${PROJECT_SOURCE_DIR}/src)

# --- system: C++ library and POSIX only -------------------------------------
file(GLOB SYS_SOURCES CONFIGURE_DEPENDS ${SRC}/platform/sys/*.cpp)
add_library(pictavio_sys STATIC ${SYS_SOURCES})
target_include_directories(pictavio_sys PUBLIC ${SRC})
target_link_libraries(pictavio_sys PUBLIC Threads::Threads)

# --- engine: headless image code, no Qt --------------------------------------
# Every folder of src/ but the platform, the window library, the app and the
# executables; a new subsystem folder joins by being made.
file(GLOB SRC_DIRS CONFIGURE_DEPENDS LIST_DIRECTORIES true RELATIVE ${SRC} ${SRC}/*)
set(ENGINE_DIRS)
foreach(dir ${SRC_DIRS})
  if(IS_DIRECTORY ${SRC}/${dir} AND NOT dir MATCHES "^(platform|ui|app|main)$")
    list(APPEND ENGINE_DIRS ${dir})
  endif()
endforeach()
set(ENGINE_SOURCES)
foreach(dir ${ENGINE_DIRS})
  file(GLOB dir_sources CONFIGURE_DEPENDS ${SRC}/${dir}/*.cpp)
  list(APPEND ENGINE_SOURCES ${dir_sources})
endforeach()
add_library(pictavio_engine STATIC ${ENGINE_SOURCES})
target_link_libraries(pictavio_engine PUBLIC pictavio_sys OpenMP::OpenMP_CXX
  PRIVATE JPEG::JPEG TIFF::TIFF ZLIB::ZLIB PkgConfig::LIBRAW ${PICTAVIO_CODEC_LIBS})
if(LIBJXL_FOUND)
  target_compile_definitions(pictavio_engine PRIVATE PICTAVIO_HAVE_JXL=1)
endif()

# Every build first checks the include lines against the layers, so a wrong
# include fails the build at once (cmake/check_layers.cmake).
add_custom_target(layer_check
  COMMAND ${CMAKE_COMMAND} -DSRC=${SRC} -P ${PROJECT_SOURCE_DIR}/cmake/check_layers.cmake
  COMMENT "Checking the includes of every layer" VERBATIM)
add_dependencies(pictavio_sys layer_check)

# --- the batch tool: engine only ---------------------------------------------
add_executable(pictavio-cli ${SRC}/main/pictavio_cli.cpp)
target_link_libraries(pictavio-cli PRIVATE pictavio_engine)

if(PICTAVIO_WITH_UI)
  find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets PrintSupport)
  set(CMAKE_AUTOMOC OFF)

  # --- platform UI: the only code that includes Qt ---------------------------
  file(GLOB QT_SOURCES CONFIGURE_DEPENDS ${SRC}/platform/qt/*.cpp)
  file(GLOB QT_MOC_HEADERS CONFIGURE_DEPENDS ${SRC}/platform/qt/*_qt.h)
  if(QT_SOURCES)
    add_library(pictavio_platform_qt STATIC ${QT_SOURCES} ${QT_MOC_HEADERS})
    set_target_properties(pictavio_platform_qt PROPERTIES AUTOMOC ON)
    target_link_libraries(pictavio_platform_qt PUBLIC pictavio_sys
      PRIVATE Qt6::Core Qt6::Gui Qt6::Widgets Qt6::PrintSupport ${XCB_LINK_LIBRARIES})
  endif()

  # --- window library: no Qt headers ------------------------------------------
  file(GLOB UI_SOURCES CONFIGURE_DEPENDS ${SRC}/ui/*.cpp)
  if(UI_SOURCES)
    add_library(pictavio_ui STATIC ${UI_SOURCES})
    target_link_libraries(pictavio_ui PUBLIC pictavio_platform_qt pictavio_engine)
  endif()

  # --- the app: editor, panels, windows and state, one subfolder each ----------
  file(GLOB_RECURSE APP_SOURCES CONFIGURE_DEPENDS ${SRC}/app/*.cpp)
  if(APP_SOURCES)
    add_library(pictavio_app STATIC ${APP_SOURCES})
    target_link_libraries(pictavio_app PUBLIC pictavio_ui)
  endif()

  add_executable(pictavio ${SRC}/main/pictavio.cpp)
  target_link_libraries(pictavio PRIVATE pictavio_app)
endif()
