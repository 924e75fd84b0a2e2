# The Windows test set, run under Wine by ctest (tests/windows/wine-run.sh is the toolchain's
# crosscompiling emulator). Included by tests/CMakeLists.txt on Windows with SUPPORT_SOURCES and
# TEST_SOURCES already globbed.

# Tests that need a pty, the simulator, the Linux port layer or POSIX file kinds and limits
# (FIFOs, file-size limits, other users) stay on Linux, and so does the widget-tree picture
# (tst_forms), whose sizes are those of Linux's fonts. The serial behaviour is tested here
# against a COM port that Wine maps to a pty (tst_winserial), saved text files in tst_wintext.
list(FILTER SUPPORT_SOURCES EXCLUDE REGEX "/support/ptydevice\\.(cpp|h)$")
list(FILTER TEST_SOURCES EXCLUDE REGEX
    "/tst_(linuxports|seriallink|devicewords|sim|endtoend|send|loop|traffic|commandfiles|fileaccess|openfailure|panel|capture|forms|portolanrun|rowprinter|rungrouped|replies)\\.cpp$")
file(GLOB WINDOWS_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/windows/tst_*.cpp)

add_library(portolan_testsupport STATIC ${SUPPORT_SOURCES})
target_include_directories(portolan_testsupport PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(portolan_testsupport PUBLIC portolan_app Qt5::Test Qt5::Widgets)

string(REPLACE ";" ":" _dll_dirs "${PORTOLAN_MINGW_DLL_DIRS}")
set(_wine_env
    "PORTOLAN_QT_MINGW=${PORTOLAN_QT_MINGW}"
    "PORTOLAN_MINGW_DLLS=${_dll_dirs}"
    "WINE_ENV=QTEST_FUNCTION_TIMEOUT=60000")

foreach(src ${TEST_SOURCES} ${WINDOWS_TEST_SOURCES})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_link_libraries(${name} PRIVATE portolan_testsupport)
    if(name IN_LIST RUN_TESTS)
        target_link_libraries(${name} PRIVATE portolan_run)
    endif()
    if(name STREQUAL "tst_winserial")
        # A pty plays the device behind COM5: the script starts it, then the program.
        add_test(NAME ${name} COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/with-com5.sh
            ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine-run.sh $<TARGET_FILE:${name}>)
    else()
        add_test(NAME ${name} COMMAND ${name})
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT 600 RUN_SERIAL ON ENVIRONMENT "${_wine_env}")
endforeach()

# --help and --version as a user meets them: redirected, from a console (cmd) and from no console
# (Explorer), where they show in a box. winlaunch starts the program the two latter ways.
add_executable(portolan_winlaunch ${CMAKE_CURRENT_SOURCE_DIR}/windows/winlaunch.cpp)
add_test(NAME help_under_wine COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/help-under-wine.sh
    $<TARGET_FILE:portolan> $<TARGET_FILE:portolan_winlaunch>)
set_tests_properties(help_under_wine PROPERTIES TIMEOUT 600 RUN_SERIAL ON
    ENVIRONMENT "${_wine_env}")
