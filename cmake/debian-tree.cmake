# cmake/debian-tree.cmake - run by CPack after it staged the files of the
# Debian package, before it packs them: compresses the manual pages (gzip
# -9n, as Debian's tools do), adds /usr/share/doc/paginor/copyright and the
# compressed changelog, and drops MIME and desktop caches (the system's
# triggers make those).
file(GLOB_RECURSE staged_usr LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/usr")
set(roots)
foreach(d ${staged_usr})
  if(IS_DIRECTORY "${d}" AND d MATCHES "/usr$")
    list(APPEND roots "${d}")
  endif()
endforeach()
if(NOT roots AND IS_DIRECTORY "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr")
  set(roots "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr")
endif()
if(NOT roots)
  message(FATAL_ERROR "debian-tree: no staged /usr under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
find_program(GZIP gzip REQUIRED)
find_program(STRIP strip REQUIRED)
foreach(usr ${roots})
  file(GLOB pages "${usr}/share/man/man*/*.[0-9]")
  foreach(page ${pages})
    execute_process(COMMAND ${GZIP} -9nf "${page}" RESULT_VARIABLE rc)
    if(rc)
      message(FATAL_ERROR "debian-tree: gzip ${page} failed")
    endif()
  endforeach()
  set(doc "${usr}/share/doc/paginor")
  file(MAKE_DIRECTORY "${doc}")
  file(COPY "${CPACK_PAGINOR_DEBIAN_DIR}/copyright" DESTINATION "${doc}"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  configure_file("${CPACK_PAGINOR_DEBIAN_DIR}/changelog" "${doc}/changelog" COPYONLY)
  execute_process(COMMAND ${GZIP} -9nf "${doc}/changelog")
  # Every program stripped of its symbols (the reader is installed as a
  # file, which CPack's own stripping leaves out).
  file(GLOB programs "${usr}/bin/*" "${usr}/lib/paginor/*")
  foreach(p ${programs})
    file(READ "${p}" magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
      execute_process(COMMAND ${STRIP} --remove-section=.comment --remove-section=.note --strip-unneeded "${p}"
                      RESULT_VARIABLE rc)
      if(rc)
        message(FATAL_ERROR "debian-tree: strip ${p} failed")
      endif()
    endif()
  endforeach()
  # The bitmap font for "DOSAPP.FON" from Terminus's OpenType bitmap
  # package (an X font package is no dependency for a program, and a link
  # to a .gz under another name is not allowed).
  set(dosapp "${usr}/share/paginor/SYSTEM/fonts/DOSAPP.FON")
  file(REMOVE "${dosapp}")
  file(CREATE_LINK /usr/share/fonts/opentype/terminus/terminus-normal.otb "${dosapp}" SYMBOLIC)
  # Caches of a database are the system's, made by its triggers.
  file(GLOB caches "${usr}/share/mime/*" "${usr}/share/applications/mimeinfo.cache")
  foreach(c ${caches})
    if(NOT c MATCHES "/mime/packages$")
      file(REMOVE_RECURSE "${c}")
    endif()
  endforeach()
endforeach()
