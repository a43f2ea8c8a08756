# A libFuzzer target for the SFTP packet parser and framer: built with clang by the test
# "fuzz_sftp_build" (not part of the default build), then run for a bounded time.
find_program(ZANTRA_CLANGXX NAMES clang++ clang++-14)
if(NOT ZANTRA_CLANGXX)
  return()
endif()

set(_sftp_fuzz_sources
  ${PROJECT_SOURCE_DIR}/core/sftp/sftp_packet.cpp
  ${PROJECT_SOURCE_DIR}/core/text/utf8.cpp)
set(_sftp_fuzz_out ${CMAKE_CURRENT_BINARY_DIR}/fuzz/sftp_packet_fuzz)
add_custom_command(
  OUTPUT ${_sftp_fuzz_out}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/fuzz
  COMMAND ${ZANTRA_CLANGXX} -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-omit-frame-pointer
          -I${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/sftp_packet_fuzz.cpp ${_sftp_fuzz_sources}
          -lfmt -o ${_sftp_fuzz_out}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/sftp_packet_fuzz.cpp ${_sftp_fuzz_sources}
          ${PROJECT_SOURCE_DIR}/core/sftp/sftp_packet.hpp ${PROJECT_SOURCE_DIR}/core/sftp/sftp_protocol.hpp
  COMMENT "Building the fuzz target sftp_packet_fuzz with clang"
  VERBATIM)
add_custom_target(sftp_packet_fuzz DEPENDS ${_sftp_fuzz_out})

add_test(NAME fuzz_sftp_build COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target sftp_packet_fuzz)
add_test(NAME fuzz_sftp_corpus_folder
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/fuzz/corpus_sftp)
set_tests_properties(fuzz_sftp_build PROPERTIES LABELS fuzz TIMEOUT 600 FIXTURES_SETUP fuzz_sftp)
set_tests_properties(fuzz_sftp_corpus_folder PROPERTIES LABELS fuzz FIXTURES_SETUP fuzz_sftp)
# New inputs go to the build folder's corpus; the seeds in the source tree stay unchanged.
add_test(NAME fuzz_sftp_packet
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
          ${_sftp_fuzz_out} -max_total_time=20 -rss_limit_mb=2048 -timeout=10
          ${CMAKE_CURRENT_BINARY_DIR}/fuzz/corpus_sftp ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/seeds/sftp)
set_tests_properties(fuzz_sftp_packet PROPERTIES LABELS fuzz TIMEOUT 120 FIXTURES_REQUIRED fuzz_sftp)
