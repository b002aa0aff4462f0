# Runs in cpack between the staging install and the packaging: puts files where
# Debian's tools look for them, whatever prefix the build was configured for, and
# gives each package its copyright file and changelog.
if(NOT EXISTS "${CPACK_UFW_CHANGELOG}")
  message(FATAL_ERROR "no changelog at ${CPACK_UFW_CHANGELOG}: build the project before packaging it")
endif()

function(ufw_gzip file)
  execute_process(COMMAND gzip -9 -n -f "${file}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${file} failed")
  endif()
endfunction()

function(ufw_debian_layout root package)
  set(usr "${root}/usr")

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
    ufw_gzip("${page}")
  endforeach()

  set(doc "${usr}/share/doc/${package}")
  file(MAKE_DIRECTORY "${doc}")
  file(COPY_FILE "${CPACK_UFW_COPYRIGHT}" "${doc}/copyright")
  file(COPY_FILE "${CPACK_UFW_CHANGELOG}" "${doc}/changelog")
  ufw_gzip("${doc}/changelog")
  file(CHMOD "${doc}/copyright" "${doc}/changelog.gz" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

# One staging folder per package: its component, or its component group.
foreach(package ${CPACK_UFW_PACKAGES})
  set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/${package}")
  if(NOT IS_DIRECTORY "${root}/usr")
    message(FATAL_ERROR "nothing staged for ${package} under ${root}/usr")
  endif()
  ufw_debian_layout("${root}" "${CPACK_UFW_PACKAGE_${package}}")
endforeach()
