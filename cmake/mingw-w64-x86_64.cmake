# Cross-builds Portolan for 64-bit Windows with Debian's mingw-w64 (posix threads, which Qt
# needs) against the Qt that scripts/windows-toolchain builds. Test programs run through Wine
# (tests/windows/wine-run.sh), so ctest runs the Windows test set on this machine.
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DPORTOLAN_QT_MINGW=<qt> ...
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(PORTOLAN_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PORTOLAN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PORTOLAN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PORTOLAN_MINGW_TRIPLE}-windres)

if(NOT PORTOLAN_QT_MINGW)
    if(DEFINED ENV{PORTOLAN_QT_MINGW})
        set(PORTOLAN_QT_MINGW "$ENV{PORTOLAN_QT_MINGW}")
    else()
        set(PORTOLAN_QT_MINGW "$ENV{HOME}/.cache/portolan/qt5-mingw-5.15.8")
    endif()
endif()
set(PORTOLAN_QT_MINGW "${PORTOLAN_QT_MINGW}" CACHE PATH "Qt 5 built for mingw-w64")

# Headers and libraries come from the mingw sysroot and the cross-built Qt only; programs
# (moc, uic, rcc of the cross Qt are Linux programs) from anywhere.
set(CMAKE_FIND_ROOT_PATH /usr/${PORTOLAN_MINGW_TRIPLE} ${PORTOLAN_QT_MINGW})
set(CMAKE_PREFIX_PATH ${PORTOLAN_QT_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Where the mingw runtime DLLs live (libstdc++, libgcc_s, libwinpthread), for Wine and the
# package.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
    OUTPUT_VARIABLE _portolan_libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(_portolan_gcc_dir "${_portolan_libstdcxx}" DIRECTORY)
set(PORTOLAN_MINGW_DLL_DIRS "${_portolan_gcc_dir};/usr/${PORTOLAN_MINGW_TRIPLE}/lib"
    CACHE STRING "Folders of the mingw runtime DLLs")

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tests/windows/wine-run.sh)
