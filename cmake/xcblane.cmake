# The second test platform: the window tests that matter most run once more
# in a real X session, as a user's desktop runs them. Each test named in
# tests/xcb-tests.txt becomes the CTest entry "xcb/<Suite.Test>" (label
# "xcb"), run by tests/support/xsession.sh: an Xvfb of its own on a free
# display, the openbox window manager, a private session bus and the xcb
# platform. Their screenshots go to build/screenshots/xcb.
set(_xcb_list ${CMAKE_SOURCE_DIR}/tests/xcb-tests.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_xcb_list})
file(STRINGS ${_xcb_list} _xcb_lines)
foreach(_xcb_line IN LISTS _xcb_lines)
  string(STRIP "${_xcb_line}" _xcb_line)
  if(_xcb_line STREQUAL "" OR _xcb_line MATCHES "^#")
    continue()
  endif()
  separate_arguments(_xcb_fields UNIX_COMMAND "${_xcb_line}")
  list(LENGTH _xcb_fields _xcb_count)
  if(NOT _xcb_count EQUAL 2)
    message(FATAL_ERROR "tests/xcb-tests.txt: \"${_xcb_line}\" is not <test folder> <Suite.Test>")
  endif()
  list(GET _xcb_fields 0 _xcb_dir)
  list(GET _xcb_fields 1 _xcb_test)
  if(NOT TARGET test_${_xcb_dir})
    message(FATAL_ERROR "tests/xcb-tests.txt: there is no test program for tests/${_xcb_dir}")
  endif()
  add_test(NAME xcb/${_xcb_test}
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/support/xsession.sh
                   $<TARGET_FILE:test_${_xcb_dir}> --gtest_filter=${_xcb_test})
  # A name that matches no test would pass having run nothing.
  set_tests_properties(xcb/${_xcb_test} PROPERTIES
    LABELS xcb
    TIMEOUT 900
    FAIL_REGULAR_EXPRESSION "Running 0 tests"
    SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endforeach()

# The session itself: a display of its own for each of several runs started
# together, and nothing left behind by a run killed at its time limit.
add_test(NAME xcb/session COMMAND bash ${CMAKE_SOURCE_DIR}/tests/support/xsession_check.sh)
set_tests_properties(xcb/session PROPERTIES LABELS xcb TIMEOUT 120)
