# Read by ctest after the discovered tests of this directory.
if(tovimerpro_test_TESTS)
  set_tests_properties(${tovimerpro_test_TESTS} PROPERTIES RESOURCE_LOCK engine_program)
endif()
