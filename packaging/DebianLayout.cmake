# Runs in cpack between the staging install and the packaging: puts files where
# Debian's tools look for them, whatever prefix the build was configured for.
file(GLOB_RECURSE staged_usr LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/usr")
set(usr "")
foreach(candidate ${staged_usr})
  if(IS_DIRECTORY "${candidate}" AND candidate MATCHES "/usr$")
    set(usr "${candidate}")
    break()
  endif()
endforeach()
if(NOT usr)
  set(usr "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr")
endif()

# zsh on Debian reads vendor completions from share/zsh/vendor-completions.
set(site "${usr}/share/zsh/site-functions")
if(IS_DIRECTORY "${site}")
  file(MAKE_DIRECTORY "${usr}/share/zsh/vendor-completions")
  file(GLOB functions "${site}/*")
  foreach(function ${functions})
    get_filename_component(name "${function}" NAME)
    file(RENAME "${function}" "${usr}/share/zsh/vendor-completions/${name}")
  endforeach()
  file(REMOVE_RECURSE "${site}")
endif()

# Manual pages are compressed, reproducibly (no name, no time stamp).
file(GLOB pages "${usr}/share/man/man*/*.[0-9]")
foreach(page ${pages})
  execute_process(COMMAND gzip -9 -n -f "${page}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${page} failed")
  endif()
endforeach()
