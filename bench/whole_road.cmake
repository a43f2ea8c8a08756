# The whole road (dispatcher, queue, ticker, workers, checksum files) against OpenSSH's sftp
# on a throw-away sshd: 2,000 x 64 KiB and one 1 GiB file on loopback, 200 x 64 KiB and one
# 128 MiB file at a 50 ms round trip through the delay proxy, up and down, with the ratios.
# Run: build/bench/whole_road_bench (see bench/README.md)
add_executable(whole_road_bench
  ${CMAKE_CURRENT_LIST_DIR}/whole_road_bench.cpp
  ${CMAKE_CURRENT_LIST_DIR}/whole_road_app.cpp
  ${CMAKE_CURRENT_LIST_DIR}/whole_road_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/openssh_sftp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/whole_road_proxy.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/sshd_fixture.cpp)
target_link_libraries(whole_road_bench PRIVATE zantra_lib GTest::gtest)
target_include_directories(whole_road_bench PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(whole_road_bench PRIVATE
  ZANTRA_TESTBED_SCRIPT="${PROJECT_SOURCE_DIR}/tests/support/testbed.py"
  ZANTRA_ISSUE_ACCESS_SCRIPT="${PROJECT_SOURCE_DIR}/tests/support/issue_access.py"
  ZANTRA_DEV_SIGNING_KEY="${ZANTRA_DEV_SIGNING_KEY}")
set_target_properties(whole_road_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

# The delay proxy for the far rows, when the shared tools are there; without it the bench
# leaves those rows out unless a proxy is named when it runs.
set(_delay_proxy_source ${PROJECT_SOURCE_DIR}/../shared/tools/delay_proxy.cpp)
if(EXISTS ${_delay_proxy_source})
  find_package(Threads REQUIRED)
  add_executable(delay_proxy ${_delay_proxy_source})
  target_compile_options(delay_proxy PRIVATE -O2 -w)
  target_link_libraries(delay_proxy PRIVATE Threads::Threads)
  set_target_properties(delay_proxy PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  add_dependencies(whole_road_bench delay_proxy)
  target_compile_definitions(whole_road_bench PRIVATE ZANTRA_DELAY_PROXY_PROGRAM="$<TARGET_FILE:delay_proxy>")
endif()

# Where the road's time goes with many small files: each step of a job, the ticker, and jobs
# run back to back without it. Run: build/bench/whole_road_probe [--files N]
add_executable(whole_road_probe
  ${CMAKE_CURRENT_LIST_DIR}/whole_road_probe.cpp
  ${CMAKE_CURRENT_LIST_DIR}/whole_road_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/whole_road_proxy.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/sshd_fixture.cpp)
target_link_libraries(whole_road_probe PRIVATE zantra_lib GTest::gtest)
target_include_directories(whole_road_probe PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(whole_road_probe PRIVATE
  ZANTRA_TESTBED_SCRIPT="${PROJECT_SOURCE_DIR}/tests/support/testbed.py")
set_target_properties(whole_road_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
if(TARGET delay_proxy)
  add_dependencies(whole_road_probe delay_proxy)
  target_compile_definitions(whole_road_probe PRIVATE ZANTRA_DELAY_PROXY_PROGRAM="$<TARGET_FILE:delay_proxy>")
endif()
