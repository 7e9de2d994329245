# Each library's headers are included as "<folder>/<header>.h" from an include
# root that holds that one folder, so that a target has on its include path the
# folders of the libraries it links and no others: an edition, which links only
# its layer, can't include os/ or a Qt header, nor can it reach the other edition's layer.
#
#   filehand_include_root(<target> <scope> <path> [AS <root name>])
#
# path is a folder or a single header of the tree, relative to its root, and
# is reached under that same path. The root is the build folder's
# include/<root name> (by default the path itself).
function(filehand_include_root target scope path)
  cmake_parse_arguments(PARSE_ARGV 3 ROOT "" "AS" "")
  if(NOT ROOT_AS)
    set(ROOT_AS ${path})
  endif()
  set(root ${PROJECT_BINARY_DIR}/include/${ROOT_AS})
  get_filename_component(parent ${root}/${path} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${path} ${root}/${path} SYMBOLIC)
  target_include_directories(${target} ${scope} ${root})
endfunction()
