# The program is built in layers, each a folder of src/ and a static library:
#
#   common        what every layer may use (text fields, the version)
#   core          the conversion library (travok_core, include/travok/)
#   system        the record layer's units and files, console, signals
#   engine        the run's shared data, the grid areas, the conversion of a point
#   formats       the station formats, coordinate columns and CSV, their runs
#   dialogue, command_line   the front ends (with tools/ and python/ beside them)
#
# A layer's headers are included as "folder/name.hpp" from an include root
# that holds that one folder, and a layer links only the layers below it: so
# a layer sees its own headers and those of the layers beneath, and an
# include against the direction does not compile.

# The include root of the folder src/FOLDER, into OUT.
function(travok_layer_root folder out)
  set(root ${PROJECT_BINARY_DIR}/layers/${folder})
  file(MAKE_DIRECTORY ${root})
  file(REMOVE ${root}/${folder})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# travok_layer(TARGET FOLDER SOURCES file... LINKS target...): the layer of
# src/FOLDER, built from the files named, on the layers it links.
function(travok_layer target folder)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "SOURCES;LINKS")
  list(TRANSFORM arg_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/src/${folder}/)
  travok_layer_root(${folder} root)
  add_library(${target} STATIC ${arg_SOURCES})
  target_include_directories(${target} PUBLIC ${root})
  target_link_libraries(${target} PUBLIC ${arg_LINKS})
  set_property(GLOBAL APPEND PROPERTY TRAVOK_PROGRAM_SOURCES ${arg_SOURCES})
  set_property(GLOBAL APPEND PROPERTY TRAVOK_LAYER_ROOTS ${root})
endfunction()
