# Cross build for x86_64 Windows with Debian's mingw-w64, posix thread model (the Windows tests use
# GoogleTest, which needs std::mutex).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TOOLCHAIN_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TOOLCHAIN_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TOOLCHAIN_PREFIX}-g++-posix)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
