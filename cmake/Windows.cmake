# The Windows program, Quorvane.exe: the logic of every folder, the window
# framework, and the Win32 window host and disk backend of platform/win32.
# The C and C++ runtimes are linked in, so that the file runs from disk 1 on
# any Windows PC.
add_compile_options(-Wall -Wextra -ffunction-sections -fdata-sections)
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
add_link_options(-static -static-libgcc -static-libstdc++ LINKER:--gc-sections)

file(GLOB QUORVANE_SOURCES CONFIGURE_DEPENDS
  app/*.cpp intake/*.cpp services/*.cpp format/*.cpp split/*.cpp
  restore/*.cpp dialogs/*.cpp resources/*.cpp platform/types/*.cpp platform/window/*.cpp
  platform/win32/*.cpp)
list(REMOVE_ITEM QUORVANE_SOURCES ${CMAKE_SOURCE_DIR}/app/main.cpp)

add_library(quorvane_core STATIC ${QUORVANE_SOURCES})
target_include_directories(quorvane_core PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_definitions(quorvane_core PUBLIC QUORVANE_VERSION="${PROJECT_VERSION}")
target_link_libraries(quorvane_core PUBLIC comctl32 shell32 ole32 user32 gdi32 kernel32)

set(QUORVANE_RC ${CMAKE_SOURCE_DIR}/platform/win32/Quorvane.rc)
if(EXISTS ${QUORVANE_RC})
  enable_language(RC)
  set(QUORVANE_RC_SOURCE ${QUORVANE_RC})
endif()
add_executable(quorvane WIN32 app/main.cpp ${QUORVANE_RC_SOURCE})
target_link_libraries(quorvane PRIVATE quorvane_core)
target_link_options(quorvane PRIVATE -s)
set_target_properties(quorvane PROPERTIES OUTPUT_NAME Quorvane)
add_custom_command(TARGET quorvane POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:quorvane> -P ${CMAKE_SOURCE_DIR}/cmake/PeSwapRun.cmake
  VERBATIM)

if(BUILD_TESTING)
  include(cmake/WindowsTests.cmake)
endif()
