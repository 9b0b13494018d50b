cmake_minimum_required(VERSION 3.25)
# Fails when a file under src/ includes a folder of a higher layer, or a peer folder of its own
# layer, and when the link or the drivers reach the user through the shell (they report what
# happened; src/app turns it into messages). Run as: cmake -DSOURCE_DIR=<src> -P CheckLayers.cmake
#
# Layers, top to bottom; folders in one entry are peers and do not include each other. A folder
# not listed belongs to the layer of its nearest listed parent.
set(layers
  "app/gui|cli"
  "app"
  "views"
  "plot"
  "jobs"
  "logging"
  "drivers/models"
  "drivers/kwp|drivers/legacy"
  "drivers"
  "sim"
  "link"
  "base")

function(layer_of folder out_rank out_name)
  set(path "${folder}")
  while(TRUE)
    set(rank 0)
    foreach(entry IN LISTS layers)
      string(REPLACE "|" ";" peers "${entry}")
      if(path IN_LIST peers)
        set(${out_rank} ${rank} PARENT_SCOPE)
        set(${out_name} "${path}" PARENT_SCOPE)
        return()
      endif()
      math(EXPR rank "${rank} + 1")
    endforeach()
    get_filename_component(parent "${path}" DIRECTORY)
    if(parent STREQUAL "" OR parent STREQUAL path)
      set(${out_rank} -1 PARENT_SCOPE)
      set(${out_name} "" PARENT_SCOPE)
      return()
    endif()
    set(path "${parent}")
  endwhile()
endfunction()

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp")
set(faults "")
foreach(source IN LISTS sources)
  get_filename_component(folder "${source}" DIRECTORY)
  layer_of("${folder}" own_rank own_name)
  if(own_rank LESS 0)
    string(APPEND faults "  ${source}: its folder has no layer\n")
    continue()
  endif()
  if(source MATCHES "^(link|drivers)/")
    file(STRINGS "${SOURCE_DIR}/${source}" calls REGEX "(TheShell|TellUserFromThread)[ \t]*\\(")
    foreach(call IN LISTS calls)
      string(STRIP "${call}" call)
      string(APPEND faults "  ${source} calls up to the shell: ${call}\n")
    endforeach()
  endif()
  file(STRINGS "${SOURCE_DIR}/${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" included "${line}")
    get_filename_component(included_folder "${included}" DIRECTORY)
    if(included_folder STREQUAL "")
      continue()  # a generated file or one of the same folder
    endif()
    layer_of("${included_folder}" rank name)
    if(rank LESS 0)
      continue()  # not one of ours
    endif()
    if(rank LESS own_rank OR (rank EQUAL own_rank AND NOT name STREQUAL own_name))
      string(APPEND faults "  ${source} includes ${included} (layer ${name} is not below ${own_name})\n")
    endif()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "Includes against the layer order:\n${faults}")
endif()
list(LENGTH sources count)
message(STATUS "layers: ${count} files include only their own layer and those below")
