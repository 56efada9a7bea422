# add_win_resources(<target> <script.rc>)
#
# Compiles a resource script into the target: each line `NAME TYPE "file"` (names either
# numbers, names #defined in a header the script #includes, or plain strings) becomes the
# file's bytes in a generated C++ source that registers them with the window system before
# main runs. LoadIconA then finds them by the same number or name.
set(WIN_RESOURCE_COMPILER ${CMAKE_CURRENT_LIST_DIR}/compile_resources.cmake CACHE INTERNAL
    "The script that turns a resource script into a C++ source")

function(add_win_resources target script)
  get_filename_component(script ${script} ABSOLUTE)
  get_filename_component(script_dir ${script} DIRECTORY)
  get_filename_component(script_name ${script} NAME_WE)
  # The files the script names, so that editing an icon rebuilds the target.
  file(STRINGS ${script} lines)
  set(inputs ${script})
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\"")
      list(APPEND inputs ${script_dir}/${CMAKE_MATCH_1})
    elseif(line MATCHES "^[ \t]*[A-Za-z0-9_]+[ \t]+[A-Za-z0-9_]+[ \t]+\"([^\"]+)\"")
      list(APPEND inputs ${script_dir}/${CMAKE_MATCH_1})
    endif()
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${script})
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${target}_${script_name}_resources.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DSCRIPT=${script} -DOUTPUT=${output} -P ${WIN_RESOURCE_COMPILER}
    DEPENDS ${inputs} ${WIN_RESOURCE_COMPILER}
    COMMENT "Compiling resources of ${target} from ${script_name}.rc"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
  target_link_libraries(${target} PRIVATE platform_window)
endfunction()
