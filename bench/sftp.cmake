# Our SFTP client against OpenSSH's sftp on a throw-away local sshd (tests/support/testbed.py).
# Not a test: run build/bench/sftp_bench [--size-mib N] [--runs N].
find_package(GTest REQUIRED)
add_executable(sftp_bench
  ${CMAKE_CURRENT_LIST_DIR}/sftp_bench.cpp
  ${CMAKE_CURRENT_LIST_DIR}/openssh_sftp.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/sshd_fixture.cpp)
target_link_libraries(sftp_bench PRIVATE zantra_lib GTest::gtest)
target_include_directories(sftp_bench PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(sftp_bench PRIVATE ZANTRA_TESTBED_SCRIPT="${PROJECT_SOURCE_DIR}/tests/support/testbed.py")
