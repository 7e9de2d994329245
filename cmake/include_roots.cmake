# Each library's headers are included as "<folder>/<header>.h" from an include
# root that holds that one folder, so that a target has on its include path the
# folders of the libraries it links and no others: an edition, which links only
# its layer, can't include os/ or a Qt header, nor can it reach the other edition's layer.
function(filehand_include_root target scope folder)
  set(root ${PROJECT_BINARY_DIR}/include/${folder})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  target_include_directories(${target} ${scope} ${root})
endfunction()
