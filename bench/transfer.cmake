# The job benchmark: one 1 GiB file uploaded and downloaded by the transfer engine and by
# OpenSSH's sftp against the same test sshd, with the ratios. Run: build/bench/transfer_bench
add_executable(transfer_bench
  ${CMAKE_CURRENT_LIST_DIR}/transfer_bench.cpp
  ${CMAKE_CURRENT_LIST_DIR}/openssh_sftp.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/sshd_fixture.cpp)
target_link_libraries(transfer_bench PRIVATE zantra_lib GTest::gtest)
target_include_directories(transfer_bench PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(transfer_bench PRIVATE
  ZANTRA_TESTBED_SCRIPT="${PROJECT_SOURCE_DIR}/tests/support/testbed.py")
set_target_properties(transfer_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
