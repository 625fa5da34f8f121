# Run by cpack once the package's files are in place (CPACK_PRE_BUILD_SCRIPTS):
# adds the libraries its ELF files need, as dpkg-shlibdeps names them, to
# CPACK_DEBIAN_PACKAGE_DEPENDS. CPack's own CPACK_DEBIAN_PACKAGE_SHLIBDEPS
# does the same, but takes the back-end module in /usr/lib/qep98 for a
# library in the linker's path and adds ldconfig calls to the package.
file(GLOB_RECURSE files LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
set(elf_files "")
foreach(file IN LISTS files)
  file(READ "${file}" magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    list(APPEND elf_files "${file}")
  endif()
endforeach()
if(NOT elf_files)
  message(FATAL_ERROR "deb_shlibdeps: no ELF files in ${CPACK_TEMPORARY_DIRECTORY}")
endif()

# dpkg-shlibdeps runs from a folder holding debian/control, and DEBIAN marks
# the package's root for it.
set(work "${CPACK_TOPLEVEL_DIRECTORY}/shlibdeps")
file(REMOVE_RECURSE "${work}")
file(WRITE "${work}/debian/control" "")
file(MAKE_DIRECTORY "${CPACK_TEMPORARY_DIRECTORY}/DEBIAN")
execute_process(COMMAND dpkg-shlibdeps -O ${elf_files}
                WORKING_DIRECTORY "${work}"
                OUTPUT_VARIABLE output
                ERROR_VARIABLE errors
                RESULT_VARIABLE result)
file(REMOVE_RECURSE "${work}" "${CPACK_TEMPORARY_DIRECTORY}/DEBIAN")
if(NOT result EQUAL 0 OR NOT output MATCHES "shlibs:Depends=([^\n]+)")
  message(FATAL_ERROR "deb_shlibdeps: dpkg-shlibdeps failed (${result}):\n${errors}")
endif()
if(errors)
  message(STATUS "dpkg-shlibdeps: ${errors}")
endif()
if(CPACK_DEBIAN_PACKAGE_DEPENDS)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CPACK_DEBIAN_PACKAGE_DEPENDS}, ${CMAKE_MATCH_1}")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
endif()
