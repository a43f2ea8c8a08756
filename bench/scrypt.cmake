# The key derivation against OpenSSL's scrypt at the file's default cost (n = 2^17, r = 8, p = 1).
find_package(benchmark REQUIRED)
add_executable(scrypt_bench ${CMAKE_CURRENT_LIST_DIR}/scrypt_bench.cpp)
target_link_libraries(scrypt_bench PRIVATE zantra_core benchmark::benchmark OpenSSL::Crypto PkgConfig::SODIUM)
