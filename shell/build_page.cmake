# Builds the page into ui/dist: its node modules when they are missing or stale, then
# "npm run build".
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/install_page_modules.cmake)
execute_process(COMMAND "${NPM}" run build WORKING_DIRECTORY "${UI_DIR}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "npm run build failed in ${UI_DIR}")
endif()
