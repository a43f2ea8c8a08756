# Secrets in freed memory: a program of its own, since it replaces the global operator new and
# delete to look into every block that is freed.
add_executable(zantra_freed_memory_tests ${CMAKE_CURRENT_SOURCE_DIR}/secrets/freed_memory_test.cpp)
target_link_libraries(zantra_freed_memory_tests PRIVATE zantra_core GTest::gtest GTest::gtest_main)
gtest_discover_tests(zantra_freed_memory_tests PROPERTIES LABELS unit TIMEOUT 120 DISCOVERY_TIMEOUT 60)
