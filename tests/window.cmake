# Window tests: the real app window under a private X server (Xvfb + openbox), driven through
# WebKitWebDriver from Debian's python3-selenium, each file under its own session bus.
# Unit tests of the shell's platform-neutral part are registered here too.
if(TARGET mirovel-transfer)
  file(GLOB _shell_unit_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/shell_unit/*.cpp)
  if(_shell_unit_tests)
    add_executable(zantra_shell_unit_tests ${_shell_unit_tests})
    target_link_libraries(zantra_shell_unit_tests PRIVATE zantra_shell_embedded zantra_shell_core zantra_content_hashes
                          PkgConfig::BROTLI GTest::gtest GTest::gtest_main)
    gtest_discover_tests(zantra_shell_unit_tests PROPERTIES LABELS unit TIMEOUT 60 DISCOVERY_TIMEOUT 60)
  endif()

  find_program(ZANTRA_DBUS_RUN_SESSION dbus-run-session)
  set(ZANTRA_WINDOW_PYTHON /usr/bin/python3)
  file(GLOB _window_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/e2e/test_*.py)
  foreach(_test ${_window_tests})
    get_filename_component(_name ${_test} NAME_WE)
    add_test(NAME window.${_name}
             COMMAND ${ZANTRA_DBUS_RUN_SESSION} -- ${ZANTRA_WINDOW_PYTHON} ${_test})
    set_tests_properties(window.${_name} PROPERTIES
      LABELS window
      TIMEOUT 300
      # A real window under Xvfb: alone on the machine, so a busy parallel run cannot starve it.
      RUN_SERIAL TRUE
      ENVIRONMENT "MIROVEL_APP=$<TARGET_FILE:mirovel-transfer>;MIROVEL_APP_ID=${ZANTRA_APP_IDENTIFIER};MIROVEL_ARTIFACTS=${CMAKE_BINARY_DIR}/e2e-artifacts;MIROVEL_TEST_DEADLINE=240;PYTHONDONTWRITEBYTECODE=1;ZANTRA_DEV_SIGNING_KEY=${ZANTRA_DEV_SIGNING_KEY}")
  endforeach()
endif()
