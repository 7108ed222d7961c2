# The layer rule as a test: every quoted include of a file under src/ names
# a folder its layer may use, and only src/platform/qt includes Qt.
#
#   cmake -DSRC=<src folder> -P check_layers.cmake
#
# Layers, lowest first: system (platform/sys), engine (every other folder of
# src/ that is not named below), platform UI (platform/qt), window library
# (ui), app (app), executables (main). A layer may include its own folders
# and those of the layers its CMake target links (cmake/Layers.cmake).

cmake_minimum_required(VERSION 3.16)

if(NOT SRC)
  message(FATAL_ERROR "usage: cmake -DSRC=<src folder> -P check_layers.cmake")
endif()

# The layer of a path relative to src/ ("adjust/levels.h" -> engine).
function(layer_of path out)
  if(path MATCHES "^platform/sys/")
    set(${out} sys PARENT_SCOPE)
  elseif(path MATCHES "^platform/qt/")
    set(${out} qt PARENT_SCOPE)
  elseif(path MATCHES "^platform/")
    set(${out} unknown PARENT_SCOPE)
  elseif(path MATCHES "^ui/")
    set(${out} ui PARENT_SCOPE)
  elseif(path MATCHES "^app/")
    set(${out} app PARENT_SCOPE)
  elseif(path MATCHES "^main/")
    set(${out} main PARENT_SCOPE)
  else()
    set(${out} engine PARENT_SCOPE)
  endif()
endfunction()

set(allowed_sys sys)
set(allowed_engine sys engine)
set(allowed_qt sys qt)
set(allowed_ui sys engine qt ui)
set(allowed_app sys engine qt ui app)
set(allowed_main sys engine qt ui app main)

file(GLOB_RECURSE files RELATIVE ${SRC} ${SRC}/*.h ${SRC}/*.cpp)
file(GLOB top RELATIVE ${SRC} ${SRC}/*)
set(failures 0)
foreach(file ${files})
  layer_of(${file} layer)
  file(STRINGS ${SRC}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line ${lines})
    if(line MATCHES "#[ \t]*include[ \t]*<(Q[A-Za-z0-9_/.]*)>")
      if(NOT layer STREQUAL "qt")
        message("${file}: includes Qt (<${CMAKE_MATCH_1}>); only src/platform/qt may")
        math(EXPR failures "${failures} + 1")
      endif()
      continue()
    endif()
    if(NOT line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
      continue()
    endif()
    set(included ${CMAKE_MATCH_1})
    # Only includes of the program's own folders are checked.
    string(REGEX REPLACE "/.*" "" first ${included})
    if(NOT included MATCHES "/")
      continue()
    endif()
    if(NOT first IN_LIST top)
      continue()
    endif()
    layer_of(${included} target_layer)
    set(allowed ${allowed_${layer}})
    if(NOT target_layer IN_LIST allowed)
      message("${file}: the ${layer} layer may not include \"${included}\" (${target_layer} layer)")
      math(EXPR failures "${failures} + 1")
    endif()
  endforeach()
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} include(s) across layers")
endif()
list(LENGTH files count)
message("layers: ${count} files, every include within its layer")
