# Installs the page's node modules with "npm ci", but only when node_modules is missing or the
# lock file changed since the last install. The page's build and scripts/test.sh both run it,
# so a fresh clone installs once.
#   cmake -DUI_DIR=<ui folder> -DNPM=<npm> -P cmake/install_page_modules.cmake
if(EXISTS "${UI_DIR}/package-lock.json")
  file(SHA256 "${UI_DIR}/package-lock.json" lock_hash)
else()
  file(SHA256 "${UI_DIR}/package.json" lock_hash)
endif()
set(marker "${UI_DIR}/node_modules/.mirovel-lock-sha256")
set(installed_hash "")
if(EXISTS "${marker}")
  file(READ "${marker}" installed_hash)
endif()
if(NOT installed_hash STREQUAL lock_hash)
  execute_process(COMMAND "${NPM}" ci --no-audit --no-fund --loglevel=error
                  WORKING_DIRECTORY "${UI_DIR}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "npm ci failed in ${UI_DIR}")
  endif()
  file(WRITE "${marker}" "${lock_hash}")
endif()
