# CMake toolchain for the receiver's CPU: 32-bit big-endian PowerPC Linux
# (powerpc-linux-gnu), with Debian's cross compiler g++-powerpc-linux-gnu.
#
# The libraries come from one prefix of static builds for the target, named
# by VRIX_PPC_PREFIX (cache variable or environment); tools/test-ppc makes
# it. Programs built here run on the build machine through qemu-ppc
# (tools/ppc/qemu-ppc-run), which is what CTest and the test discovery use.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR powerpc)
set(CMAKE_C_COMPILER powerpc-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER powerpc-linux-gnu-g++)

if(NOT VRIX_PPC_PREFIX AND DEFINED ENV{VRIX_PPC_PREFIX})
  set(VRIX_PPC_PREFIX "$ENV{VRIX_PPC_PREFIX}")
endif()
if(NOT VRIX_PPC_PREFIX)
  message(FATAL_ERROR "set VRIX_PPC_PREFIX to the prefix of the powerpc libraries (tools/test-ppc makes one)")
endif()
# try_compile projects see the prefix too.
set(ENV{VRIX_PPC_PREFIX} "${VRIX_PPC_PREFIX}")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VRIX_PPC_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/powerpc-linux-gnu "${VRIX_PPC_PREFIX}")
set(CMAKE_PREFIX_PATH "${VRIX_PPC_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config finds the target's libraries only, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} "${VRIX_PPC_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../tools/ppc/qemu-ppc-run")
