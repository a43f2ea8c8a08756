# libFuzzer targets for the access file's readers and the SSH signature parser. They need
# clang (-fsanitize=fuzzer), so each is one clang++ command over the sources it uses. They are
# not part of the default build (about a minute of compiling): the first "fuzz" test builds
# them, then CTest runs each for a bounded time.
find_program(ZANTRA_CLANGXX NAMES clang++ clang++-14)
if(NOT ZANTRA_CLANGXX)
  message(STATUS "clang++ not found: no fuzz targets")
  return()
endif()

set(_fuzz_root ${PROJECT_SOURCE_DIR})
set(_fuzz_core_sources
  core/access/accepted_keys.cpp core/access/base64.cpp core/access/envelope_reader.cpp
  core/access/package_signature.cpp core/access/payload_reader.cpp core/access/record_reading.cpp
  core/access/rfc3339_reader.cpp core/access/ssh_public_key.cpp core/access/sshsig.cpp
  core/access/user_name.cpp core/error/core_error.cpp core/json/json_describe.cpp
  core/json/json_reader.cpp core/json/json_value.cpp core/text/unicode_text.cpp core/text/utf8.cpp
  core/time/utc_instant.cpp)
list(TRANSFORM _fuzz_core_sources PREPEND ${_fuzz_root}/)

foreach(_fuzzer access_records_fuzz sshsig_fuzz)
  set(_out ${CMAKE_CURRENT_BINARY_DIR}/fuzz/${_fuzzer})
  add_custom_command(
    OUTPUT ${_out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/fuzz
    COMMAND ${ZANTRA_CLANGXX} -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-omit-frame-pointer
            -I${_fuzz_root} -I${CMAKE_BINARY_DIR}/generated
            ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${_fuzzer}.cpp ${_fuzz_core_sources}
            -lfmt -lsodium -licuuc -o ${_out}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${_fuzzer}.cpp ${_fuzz_core_sources}
    COMMENT "Building the fuzz target ${_fuzzer} with clang"
    VERBATIM)
  add_custom_target(${_fuzzer} DEPENDS ${_out})
endforeach()

# New inputs go to the build folder's corpus; the seeds in the source tree stay unchanged.
foreach(_pair "access_records_fuzz;records" "sshsig_fuzz;sshsig")
  list(GET _pair 0 _fuzzer)
  list(GET _pair 1 _seeds)
  add_test(NAME fuzz_${_seeds}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
            ${CMAKE_CURRENT_BINARY_DIR}/fuzz/${_fuzzer} -max_total_time=20 -rss_limit_mb=2048 -timeout=10
            ${CMAKE_CURRENT_BINARY_DIR}/fuzz/corpus_${_seeds} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/seeds/${_seeds})
  set_tests_properties(fuzz_${_seeds} PROPERTIES LABELS fuzz TIMEOUT 120
    FIXTURES_REQUIRED fuzz_corpus)
endforeach()
add_test(NAME fuzz_build
  COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target access_records_fuzz sshsig_fuzz)
add_test(NAME fuzz_corpus_folders
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/fuzz/corpus_records
          ${CMAKE_CURRENT_BINARY_DIR}/fuzz/corpus_sshsig)
set_tests_properties(fuzz_build PROPERTIES LABELS fuzz TIMEOUT 600 FIXTURES_SETUP fuzz_corpus)
set_tests_properties(fuzz_corpus_folders PROPERTIES LABELS fuzz FIXTURES_SETUP fuzz_corpus)
