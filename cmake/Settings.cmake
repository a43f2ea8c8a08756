# Build settings: values that differ between a development build and a release,
# compiled into the program through a generated header.
set(ZANTRA_APP_IDENTIFIER "com.mirovel.zantra" CACHE STRING "Reverse-DNS application identifier")
set(ZANTRA_PACKAGE_SIGNATURE_NAMESPACE "pacotes@transfer.mirovel.com" CACHE STRING "SSH signature namespace of access files")
set(ZANTRA_ACCEPTED_SIGNING_KEYS "" CACHE FILEPATH "File with the accepted access-file signing keys (OpenSSH public key lines)")
set(ZANTRA_KEEP_AWAKE_PROGRAM "" CACHE FILEPATH "Program that keeps the computer awake while transfers run (default: our own helper)")
set(ZANTRA_VOLUMES_FOLDER "" CACHE STRING "Folder of mounted volumes (empty: the platform's rule)")

string(LENGTH "${ZANTRA_APP_IDENTIFIER}" _id_len)
if(NOT _id_len EQUAL 18)
  message(WARNING "ZANTRA_APP_IDENTIFIER '${ZANTRA_APP_IDENTIFIER}' is not 18 characters long")
endif()

# Accepted signing keys: a release build must be given its list; a development or test
# build makes its own key pair in the build folder, so no private key is ever committed.
if(ZANTRA_ACCEPTED_SIGNING_KEYS STREQUAL "")
  if(CMAKE_BUILD_TYPE STREQUAL "Release")
    message(FATAL_ERROR "A release build needs -DZANTRA_ACCEPTED_SIGNING_KEYS=<file of accepted signing keys>")
  endif()
  set(ZANTRA_DEV_SIGNING_KEY "${CMAKE_BINARY_DIR}/dev-signing/issuer_ed25519")
  if(NOT EXISTS "${ZANTRA_DEV_SIGNING_KEY}.pub")
    file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/dev-signing")
    execute_process(
      COMMAND ssh-keygen -q -t ed25519 -N "" -C "mirovel-dev-issuer" -f "${ZANTRA_DEV_SIGNING_KEY}"
      RESULT_VARIABLE _keygen_result)
    if(NOT _keygen_result EQUAL 0)
      message(FATAL_ERROR "ssh-keygen could not make the development signing key")
    endif()
  endif()
  set(_signing_keys_file "${ZANTRA_DEV_SIGNING_KEY}.pub")
else()
  set(_signing_keys_file "${ZANTRA_ACCEPTED_SIGNING_KEYS}")
endif()
file(READ "${_signing_keys_file}" ZANTRA_ACCEPTED_SIGNING_KEYS_TEXT)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_signing_keys_file}")

if(ZANTRA_KEEP_AWAKE_PROGRAM STREQUAL "")
  set(ZANTRA_KEEP_AWAKE_PROGRAM_PATH "${CMAKE_BINARY_DIR}/app/mirovel-keep-awake")
else()
  set(ZANTRA_KEEP_AWAKE_PROGRAM_PATH "${ZANTRA_KEEP_AWAKE_PROGRAM}")
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_config.hpp.in ${CMAKE_BINARY_DIR}/generated/build_config.hpp @ONLY)
