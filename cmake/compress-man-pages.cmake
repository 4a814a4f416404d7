# Run by CPack on the staged files before it builds the package: compresses
# every manual page as Debian policy asks (gzip -9n: no name, no time stamp,
# so the same pages always give the same bytes).

file(GLOB_RECURSE pages "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/man*/*.[1-9]")
foreach(page IN LISTS pages)
  execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot compress ${page}")
  endif()
endforeach()
