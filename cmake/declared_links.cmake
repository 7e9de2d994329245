# What each target of the build links and puts on its include path, written
# into the build folder for the include-rule test (tests/layering/include_rules.py):
# a folder of the tree may include only what its targets link, and the build is
# where that is declared.
#
#   filehand_write_declared_links(<output>)
#
# Called once, after every folder has been added. The file is JSON: the folders
# the build reads ("folders", relative to the tree's root) and, for each target
# that compiles or links something, its folder, its own include directories and
# links, and those it hands to what links it ("interface_..."), as CMake holds
# them (generator expressions unexpanded).

function(_filehand_json_list out)
  set(items)
  foreach(item IN LISTS ARGN)
    string(REPLACE "\\" "\\\\" item "${item}")
    string(REPLACE "\"" "\\\"" item "${item}")
    list(APPEND items "\"${item}\"")
  endforeach()
  list(JOIN items ", " joined)
  set(${out} "[${joined}]" PARENT_SCOPE)
endfunction()

function(_filehand_property out target property)
  get_target_property(value ${target} ${property})
  if(NOT value)
    set(value)
  endif()
  _filehand_json_list(json ${value})
  set(${out} "${json}" PARENT_SCOPE)
endfunction()

function(filehand_write_declared_links output)
  set(properties INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
  set(keys include interface_include link interface_link)
  set(pending ${PROJECT_SOURCE_DIR})
  set(folders)
  set(targets)
  while(pending)
    list(POP_FRONT pending directory)
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${directory})
    list(APPEND folders "${relative}")
    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    list(APPEND pending ${subdirectories})
    get_property(built DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS built)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "UTILITY")
        continue()
      endif()
      set(fields "\"type\": \"${type}\", \"folder\": \"${relative}\"")
      foreach(property key IN ZIP_LISTS properties keys)
        _filehand_property(json ${target} ${property})
        string(APPEND fields ", \"${key}\": ${json}")
      endforeach()
      list(APPEND targets "    \"${target}\": {${fields}}")
    endforeach()
  endwhile()
  _filehand_json_list(folders_json ${folders})
  list(JOIN targets ",\n" targets_json)
  file(CONFIGURE OUTPUT ${output} CONTENT
       "{\n  \"build\": \"${PROJECT_BINARY_DIR}\",\n  \"folders\": ${folders_json},\n  \"targets\": {\n${targets_json}\n  }\n}\n"
       @ONLY)
endfunction()
