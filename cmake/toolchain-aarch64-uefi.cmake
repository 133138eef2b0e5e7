# Cross build of the product for the board: AArch64, freestanding, linked
# into a UEFI application. Selected by -DTESSARIN_UEFI_AARCH64=ON (which
# loads this file) or directly with --toolchain.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TESSARIN_UEFI_AARCH64 ON CACHE BOOL "Build tessarin.efi for AArch64 UEFI" FORCE)

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET aarch64-linux-gnu)
set(CMAKE_CXX_COMPILER_TARGET aarch64-linux-gnu)
# Only static libraries are built by the compiler driver; the image is linked
# by the GNU linker of binutils-aarch64-linux-gnu with gnu-efi's script.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_AR aarch64-linux-gnu-ar CACHE FILEPATH "")
set(CMAKE_RANLIB aarch64-linux-gnu-ranlib CACHE FILEPATH "")

# The image relocates itself (gnu-efi), so all code is position-independent.
# UEFI strings are 16-bit. No stack protector in our code, as on the host
# (libcrypto's, built in by Debian, gets its guard from target/crt).
# -ffreestanding also keeps the compiler from turning the C runtime's own
# loops into calls of themselves.
set(tessarin_target_flags "-ffreestanding -fshort-wchar -fPIC -fno-stack-protector")
set(CMAKE_C_FLAGS_INIT "${tessarin_target_flags}")
set(CMAKE_CXX_FLAGS_INIT "${tessarin_target_flags}")

# Headers and libraries of the arm64 Debian packages (libc6-dev:arm64 for the
# C headers OpenSSL's headers include, libssl-dev:arm64 for libcrypto.a).
set(TESSARIN_TARGET_MULTIARCH_LIB /usr/lib/aarch64-linux-gnu)
set(TESSARIN_GNU_EFI_DIR /usr/lib)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
