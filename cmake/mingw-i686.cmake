# Cross build for i686 Windows with Debian's mingw-w64: the shipped program (win32 thread model).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TOOLCHAIN_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${TOOLCHAIN_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${TOOLCHAIN_PREFIX}-g++)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
