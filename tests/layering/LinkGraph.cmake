# The link graph that the layering test holds to the same rules as the includes: once every folder's
# targets are defined, one line per target of ours,
#   <target> <folder> <linked target>...
# with the folder that defines it (from the repository root) and the targets of ours that it links,
# directly, PUBLIC, PRIVATE and INTERFACE alike, aliases resolved. Links to other libraries (imported
# targets, plain names, flags) are left out, and so are the root's own targets, which only carry the
# include path.
#
# Set CLIENTPICK_LINK_GRAPH to the file to write before including this; the file is written when the
# top folder is done, so that every folder's targets are known, the ones added after this too.

function(clientpick_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(folders DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(folder IN LISTS folders)
    clientpick_targets_below(${folder} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The folder of ours that defines target, from the repository root; empty for the root itself.
function(clientpick_target_folder target out)
  get_target_property(dir ${target} SOURCE_DIR)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${dir})
  set(${out} "${folder}" PARENT_SCOPE)
endfunction()

function(clientpick_write_link_graph)
  clientpick_targets_below(${PROJECT_SOURCE_DIR} targets)
  set(text "# Written at configure time by tests/layering/LinkGraph.cmake: target folder links...\n")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    clientpick_target_folder(${target} folder)
    if(type STREQUAL "UTILITY" OR folder STREQUAL "")
      continue()
    endif()
    set(items)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${target} LINK_LIBRARIES)
      if(direct)
        list(APPEND items ${direct})
      endif()
    endif()
    get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND items ${interface})
    endif()
    set(links)
    foreach(item IN LISTS items)
      # A static library's private links reach its users as $<LINK_ONLY:...>; a link written in
      # another folder than the target's is marked ::@(directory) ... ::@.
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
      string(REGEX REPLACE "::@\\(.*\\)$" "" item "${item}")
      if(item STREQUAL "" OR item MATCHES "^::@" OR NOT TARGET "${item}")
        continue()
      endif()
      get_target_property(aliased ${item} ALIASED_TARGET)
      if(aliased)
        set(item ${aliased})
      endif()
      get_target_property(imported ${item} IMPORTED)
      clientpick_target_folder(${item} linkedFolder)
      if(NOT imported AND NOT linkedFolder STREQUAL "")
        list(APPEND links ${item})
      endif()
    endforeach()
    list(REMOVE_DUPLICATES links)
    list(JOIN links " " joined)
    string(APPEND text "${target} ${folder} ${joined}\n")
  endforeach()
  file(CONFIGURE OUTPUT ${CLIENTPICK_LINK_GRAPH} CONTENT "${text}" @ONLY)
endfunction()

cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL clientpick_write_link_graph)
