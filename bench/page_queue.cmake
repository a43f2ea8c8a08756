# The page-side time of `queue` with many waiting jobs, measured in the real window under a
# private X server (reuses the window tests' harness). Run: build/bench/page_queue_bench
if(TARGET mirovel-transfer)
  find_program(ZANTRA_DBUS_RUN_SESSION dbus-run-session)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/bench/page_queue_bench
       CONTENT "#!/bin/sh
export MIROVEL_APP='$<TARGET_FILE:mirovel-transfer>'
export MIROVEL_APP_ID='${ZANTRA_APP_IDENTIFIER}'
export ZANTRA_DEV_SIGNING_KEY='${ZANTRA_DEV_SIGNING_KEY}'
export MIROVEL_TEST_DEADLINE=600
export PYTHONDONTWRITEBYTECODE=1
exec '${ZANTRA_DBUS_RUN_SESSION}' -- /usr/bin/python3 '${CMAKE_CURRENT_LIST_DIR}/page_queue_bench.py' \"$@\"
"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endif()
