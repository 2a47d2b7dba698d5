# The Windows test program, run under Wine through the toolchain's emulator:
# the tests of the logic that do not depend on Linux, with the scripted
# host, and those of the Win32 disk backend (tests/win32/*_wintest.cpp).
# googletest is built from the sources Debian ships in libgtest-dev.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
include(GoogleTest)

set(QUORVANE_NEUTRAL_TESTS
  tests/format/ChunkHeader_test.cpp tests/app/Templates_test.cpp tests/app/Placement_test.cpp
  tests/platform/Drop_test.cpp tests/platform/PostQueue_test.cpp tests/platform/Wnd_test.cpp
  tests/platform/ScriptedHost_test.cpp tests/split/SetId_test.cpp tests/services/Progress_test.cpp
  tests/services/ProgressShown_test.cpp)
file(GLOB QUORVANE_WIN_TESTS CONFIGURE_DEPENDS tests/win32/*_wintest.cpp tests/win32/*Rig.cpp)
add_executable(quorvane_win_tests ${QUORVANE_NEUTRAL_TESTS} ${QUORVANE_WIN_TESTS}
  tests/support/ScriptedHost.cpp tests/support/PickDialog.cpp tests/support/DestinationAnswer.cpp
  tests/win32/TestMain.cpp)
target_include_directories(quorvane_win_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_options(quorvane_win_tests PRIVATE -include ${CMAKE_SOURCE_DIR}/tests/win32/IoMacros.h)
target_link_libraries(quorvane_win_tests PRIVATE quorvane_core GTest::gtest GTest::gmock)
target_compile_definitions(quorvane_win_tests PRIVATE QUORVANE_WIN_PROGRAM="$<TARGET_FILE:quorvane>")
add_dependencies(quorvane_win_tests quorvane)
gtest_discover_tests(quorvane_win_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)

# The user of the GUI run (scripts/test-windows-gui).
add_executable(quorvane_click tests/win32/ClickWindow.cpp)
target_link_libraries(quorvane_click PRIVATE user32 shell32)
