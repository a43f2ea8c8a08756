# The demo that scripts/run.sh prepares, run without a window by the integration tests.
if(TARGET zantra_integration_tests)
  target_compile_definitions(zantra_integration_tests PRIVATE
    ZANTRA_DEMO_SETUP_SCRIPT="${CMAKE_SOURCE_DIR}/scripts/demo_setup.py")
endif()
