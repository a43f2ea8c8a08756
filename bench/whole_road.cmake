# The whole road (dispatcher, queue, ticker, workers, checksum files) against OpenSSH's sftp
# on a throw-away sshd: 2,000 x 64 KiB and one 1 GiB file, up and down, with the ratios.
# Run: build/bench/whole_road_bench (see bench/README.md)
add_executable(whole_road_bench
  ${CMAKE_CURRENT_LIST_DIR}/whole_road_bench.cpp
  ${CMAKE_CURRENT_LIST_DIR}/whole_road_app.cpp
  ${CMAKE_CURRENT_LIST_DIR}/whole_road_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/whole_road_openssh.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/sshd_fixture.cpp)
target_link_libraries(whole_road_bench PRIVATE zantra_lib GTest::gtest)
target_include_directories(whole_road_bench PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(whole_road_bench PRIVATE
  ZANTRA_TESTBED_SCRIPT="${PROJECT_SOURCE_DIR}/tests/support/testbed.py"
  ZANTRA_ISSUE_ACCESS_SCRIPT="${PROJECT_SOURCE_DIR}/tests/support/issue_access.py"
  ZANTRA_DEV_SIGNING_KEY="${ZANTRA_DEV_SIGNING_KEY}")
set_target_properties(whole_road_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

# Where the road's time goes with many small files: each step of a job, the ticker, and jobs
# run back to back without it. Run: build/bench/whole_road_probe [--files N]
add_executable(whole_road_probe
  ${CMAKE_CURRENT_LIST_DIR}/whole_road_probe.cpp
  ${CMAKE_CURRENT_LIST_DIR}/whole_road_files.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/sshd_fixture.cpp)
target_link_libraries(whole_road_probe PRIVATE zantra_lib GTest::gtest)
target_include_directories(whole_road_probe PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(whole_road_probe PRIVATE
  ZANTRA_TESTBED_SCRIPT="${PROJECT_SOURCE_DIR}/tests/support/testbed.py")
set_target_properties(whole_road_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
