# Read by ctest after the discovered tests of this directory.
set_tests_properties(ProgramTest.RunsUntilSigtermAndASecondOneOnTheSameProfileFails
                     ProgramTest.TheHostStartsTheEngineThroughTheAddinAndStopsItOnSigterm
                     PROPERTIES RESOURCE_LOCK engine_program)
