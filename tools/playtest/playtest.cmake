# The play test (tools/playtest.sh) in its short version: the tutorial's slides, a solo level's
# drive, turn, aim and fire, and a game joined from the server browser, under Xvfb with real
# input, checked through the game's play trace. It runs alone for the same reason as the
# screenshots: game frames under Mesa are slow, and a parallel suite would stretch its waits.
if(BV_TESTS)
  add_test(NAME playtest COMMAND ${PROJECT_SOURCE_DIR}/tools/playtest.sh --short ${CMAKE_BINARY_DIR}/playtest)
  set_tests_properties(playtest PROPERTIES ENVIRONMENT "BV_BUILD=${CMAKE_BINARY_DIR}" TIMEOUT 2400 RUN_SERIAL TRUE)
endif()
