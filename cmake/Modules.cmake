# Every module shows the modules that link it its own headers and nothing else. Headers are
# included by their path from the repository root ("platform/db/Connection.h"), so instead of
# the root each module puts on the include path a folder of its own that holds one link,
# <build>/include/<target>/<its folder> -> its source folder. An include of a module the
# target does not link (directly or through a PUBLIC link) is then simply not found: the
# layers hold by construction, and the build graph (cmake --graphviz) is the whole truth.

# scope: PUBLIC for libraries, INTERFACE for header-only ones, PRIVATE for a program's own
# folder. folder: relative to the repository root.
function(corvello_expose_headers target scope folder)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT IS_SYMLINK ${root}/${folder})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} ${scope} ${root})
endfunction()

# One helper so every module declares itself the same way.
# Sources are every .cpp in the module's folder (not below it), so adding a file needs no
# edit here.
function(corvello_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  corvello_expose_headers(${name} PUBLIC ${folder})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
endfunction()

# Every target a target links, directly or through the targets it links.
function(corvello_link_closure target out)
  set(seen "")
  set(todo ${target})
  while(todo)
    list(POP_FRONT todo t)
    if(NOT TARGET ${t} OR t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(type ${t} TYPE)
    set(libs "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${t} LINK_LIBRARIES)
      if(direct)
        list(APPEND libs ${direct})
      endif()
    endif()
    get_target_property(iface ${t} INTERFACE_LINK_LIBRARIES)
    if(iface)
      list(APPEND libs ${iface})
    endif()
    foreach(l ${libs})
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" l "${l}")
      if(TARGET ${l})
        list(APPEND todo ${l})
      endif()
    endforeach()
  endwhile()
  list(REMOVE_ITEM seen ${target})
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Stops the configuration when target links, however indirectly, any of the forbidden targets.
function(corvello_forbid_links target)
  corvello_link_closure(${target} closure)
  foreach(f ${ARGN})
    if(f IN_LIST closure)
      message(FATAL_ERROR "${target} must not link ${f} (docs/ARCHITECTURE.md)")
    endif()
  endforeach()
endfunction()
