# Run by CPack on the staged files before it builds the packages: compresses
# every manual page as Debian policy asks (gzip -9n: no name, no time stamp,
# so the same pages always give the same bytes). Each component is staged in
# a folder of its own beneath the temporary one.

file(GLOB_RECURSE pages "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.[1-9]")
list(FILTER pages INCLUDE REGEX "/share/man/man[1-9]/[^/]+\\.[1-9]$")
foreach(page IN LISTS pages)
  execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot compress ${page}")
  endif()
endforeach()
