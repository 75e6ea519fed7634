# Each layer of the program is a target that sees only its own headers and those of the
# layers it links, all named from the project's root ("core/refresh.h"). A layer's include
# root holds one link, to its own folder, so an include of a layer above it is not found and
# fails the build. The layers below the window also get the guard headers first on their
# include path: a Qt GUI or Qt Widgets header there fails the build too.
function(tavrena_layer target folder)
  set(root "${CMAKE_BINARY_DIR}/layers/${folder}")
  file(MAKE_DIRECTORY "${root}")
  if(NOT EXISTS "${root}/${folder}")
    file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${folder}" "${root}/${folder}" SYMBOLIC)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE "${root}")
  else()
    target_include_directories(${target} PUBLIC "${root}")
  endif()
endfunction()

function(tavrena_core_only target)
  target_include_directories(${target} BEFORE PRIVATE "${PROJECT_SOURCE_DIR}/cmake/layer-guard")
endfunction()
