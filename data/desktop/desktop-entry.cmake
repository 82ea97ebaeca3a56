# desktop-entry.cmake - run by `cmake --install`: writes the desktop entry
# with the reader's absolute installed path in its Exec line, so a file
# manager starts the reader whether or not the prefix's bin folder is on
# PATH. Expects PAGINOR_DESKTOP_SOURCE, PAGINOR_DESKTOP_OUT (a work folder), PAGINOR_BINDIR
# and PAGINOR_DATADIR (the latter two relative to the prefix or absolute).
# Several installs may run at once from one build: each writes its entry in
# a folder of its own before installing it.
if(IS_ABSOLUTE "${PAGINOR_BINDIR}")
  set(reader "${PAGINOR_BINDIR}/paginor")
else()
  set(reader "${CMAKE_INSTALL_PREFIX}/${PAGINOR_BINDIR}/paginor")
endif()
if(reader MATCHES "[\n\r\t]")
  message(FATAL_ERROR "the desktop entry cannot name a path with a line break or tab: ${reader}")
endif()
# The Exec value: the path in double quotes, where a backslash, double quote,
# backquote and dollar take a backslash; then the string escape of the value
# doubles every backslash; a literal percent sign is written twice.
set(exec "${reader}")
string(REPLACE "\\" "\\\\" exec "${exec}")
string(REPLACE "\"" "\\\"" exec "${exec}")
string(REPLACE "`" "\\`" exec "${exec}")
string(REPLACE "$" "\\$" exec "${exec}")
string(REPLACE "\\" "\\\\" exec "${exec}")
string(REPLACE "%" "%%" exec "${exec}")
set(PAGINOR_EXEC "\"${exec}\"")
string(RANDOM LENGTH 16 run)
set(out_dir "${PAGINOR_DESKTOP_OUT}/${run}")
configure_file("${PAGINOR_DESKTOP_SOURCE}" "${out_dir}/paginor.desktop" @ONLY)
if(IS_ABSOLUTE "${PAGINOR_DATADIR}")
  set(apps "${PAGINOR_DATADIR}/applications")
else()
  set(apps "${CMAKE_INSTALL_PREFIX}/${PAGINOR_DATADIR}/applications")
endif()
file(INSTALL DESTINATION "${apps}" TYPE FILE FILES "${out_dir}/paginor.desktop")
file(REMOVE_RECURSE "${out_dir}")
