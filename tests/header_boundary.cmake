# The SSH library is a private dependency of zantra_core: every header outside a detail/
# folder must compile without it. This object library compiles all of them with a stand-in
# include folder first on the path, whose libssh headers stop the build when reached.
set(_stand_in ${CMAKE_CURRENT_BINARY_DIR}/without_libssh)
foreach(_header libssh.h callbacks.h sftp.h server.h legacy.h ssh2.h libssh_version.h libsshpp.hpp)
  file(CONFIGURE OUTPUT ${_stand_in}/libssh/${_header}
       CONTENT "#error \"libssh/${_header} reached from a header outside detail/\"\n")
endforeach()

file(GLOB_RECURSE _public_headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
     ${PROJECT_SOURCE_DIR}/core/*.hpp ${PROJECT_SOURCE_DIR}/app/*.hpp)
list(FILTER _public_headers EXCLUDE REGEX "/detail/")
list(FILTER _public_headers EXCLUDE REGEX "^app/keep_awake_helper/")
list(SORT _public_headers)
set(_includes "")
foreach(_header ${_public_headers})
  string(APPEND _includes "#include \"${_header}\"\n")
endforeach()
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/headers_without_libssh.cpp CONTENT "${_includes}")

add_library(zantra_headers_without_libssh OBJECT ${CMAKE_CURRENT_BINARY_DIR}/headers_without_libssh.cpp)
target_link_libraries(zantra_headers_without_libssh PRIVATE zantra_lib)
target_include_directories(zantra_headers_without_libssh BEFORE PRIVATE ${_stand_in})
