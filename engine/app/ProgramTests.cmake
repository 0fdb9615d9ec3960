# Read by ctest after the discovered tests of this directory. These tests
# look for the engine program among this user's processes and end it, and
# run the built programs: none of them runs beside another that does.
if(tov_app_test_TESTS)
  set_tests_properties(${tov_app_test_TESTS} PROPERTIES RESOURCE_LOCK engine_program)
endif()
