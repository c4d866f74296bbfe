# Run by CPack on the staged tree before it is packed. A Debian package carries its manual page and
# changelog compressed with gzip -9n (no name, no time stamp, so the package is reproducible), and its
# lintian overrides, which an install from source has no use for.
set(usr "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
foreach(doc IN LISTS CPACK_TELVEX_COMPRESSED_DOCS)
  execute_process(COMMAND gzip -9nf "${usr}/${doc}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "gzip -9n ${usr}/${doc} failed: ${result}")
  endif()
endforeach()
set(overrides "${usr}/share/lintian/overrides")
file(MAKE_DIRECTORY "${overrides}")
file(COPY_FILE "${CPACK_TELVEX_LINTIAN_OVERRIDES}" "${overrides}/telvex")
file(CHMOD "${usr}/share/lintian" "${overrides}" DIRECTORY_PERMISSIONS
     OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(CHMOD "${overrides}/telvex" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
