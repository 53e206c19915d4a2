# Boost's headers for a Windows build (see mingw-w64.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/host_headers.cmake)
velnor_host_headers(boost)
set(Boost_FOUND TRUE)
set(Boost_VERSION 1.81.0)
if(NOT TARGET Boost::headers)
  add_library(Boost::headers INTERFACE IMPORTED)
  set_target_properties(Boost::headers PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${VELNOR_HOST_HEADERS}
)
endif()
