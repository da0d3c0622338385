# Each layer is included as "<layer>/<folder>/<unit>.h" from an include folder of its own:
# <build>/include/<layer> holds one link, <layer>, to the layer's sources. A target sees only
# the layers it links, so core cannot include a platform or app header, and datagrid cannot
# include platform.
function(velna_layer_includes target layer)
  set(root ${PROJECT_BINARY_DIR}/include/${layer})
  if(NOT EXISTS ${root}/${layer})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${layer} ${root}/${layer} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${root})
endfunction()
