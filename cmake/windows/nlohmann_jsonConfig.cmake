# nlohmann-json's headers for a Windows build (see mingw-w64.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/host_headers.cmake)
velnor_host_headers(nlohmann)
set(nlohmann_json_FOUND TRUE)
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${VELNOR_HOST_HEADERS})
endif()
