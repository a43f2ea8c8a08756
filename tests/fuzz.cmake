# libFuzzer targets for the access file's readers, the SSH signature parser and the SFTP packet
# parser. They need clang (-fsanitize=fuzzer), so tests/fuzz/ is a project of its own that this
# build configures with clang. It is not part of the default build (minutes of compiling): the
# test "fuzz_build" builds it, then CTest runs each fuzzer for a bounded time.
find_program(ZANTRA_CLANGXX NAMES clang++ clang++-14)
if(NOT ZANTRA_CLANGXX)
  message(STATUS "clang++ not found: no fuzz targets")
  return()
endif()

include(ExternalProject)
set(_fuzz_dir ${CMAKE_CURRENT_BINARY_DIR}/fuzz)
ExternalProject_Add(zantra_fuzzers
  SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/fuzz
  BINARY_DIR ${_fuzz_dir}
  CMAKE_ARGS -DCMAKE_CXX_COMPILER=${ZANTRA_CLANGXX}
             -DZANTRA_BUILD_CONFIG_HEADER=${CMAKE_BINARY_DIR}/generated/build_config.hpp
  INSTALL_COMMAND ""
  BUILD_ALWAYS TRUE
  EXCLUDE_FROM_ALL TRUE)

# At most three compilers at once, as many as the tests running beside it leave room for.
add_test(NAME fuzz_build
  COMMAND ${CMAKE_COMMAND} -E env CMAKE_BUILD_PARALLEL_LEVEL=3
          ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target zantra_fuzzers)
add_test(NAME fuzz_corpus_folders
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_fuzz_dir}/corpus_records ${_fuzz_dir}/corpus_sshsig
          ${_fuzz_dir}/corpus_sftp)
set_tests_properties(fuzz_build PROPERTIES LABELS fuzz TIMEOUT 900 FIXTURES_SETUP fuzz_corpus)
set_tests_properties(fuzz_corpus_folders PROPERTIES LABELS fuzz FIXTURES_SETUP fuzz_corpus)

# New inputs go to the build folder's corpus; the seeds in the source tree stay unchanged.
foreach(_pair "access_records_fuzz;records" "sshsig_fuzz;sshsig" "sftp_packet_fuzz;sftp")
  list(GET _pair 0 _fuzzer)
  list(GET _pair 1 _seeds)
  add_test(NAME fuzz_${_seeds}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
            ${_fuzz_dir}/${_fuzzer} -max_total_time=20 -rss_limit_mb=2048 -timeout=10
            ${_fuzz_dir}/corpus_${_seeds} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/seeds/${_seeds})
  set_tests_properties(fuzz_${_seeds} PROPERTIES LABELS fuzz TIMEOUT 120 FIXTURES_REQUIRED fuzz_corpus)
endforeach()
