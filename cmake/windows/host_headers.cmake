# A folder in the build holding only the named header trees of the build machine, so that a
# Windows build can include them without the rest of /usr/include.
set(VELNOR_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
function(velnor_host_headers name)
  file(MAKE_DIRECTORY ${VELNOR_HOST_HEADERS})
  if(NOT EXISTS ${VELNOR_HOST_HEADERS}/${name})
    file(CREATE_LINK /usr/include/${name} ${VELNOR_HOST_HEADERS}/${name} SYMBOLIC)
  endif()
endfunction()
