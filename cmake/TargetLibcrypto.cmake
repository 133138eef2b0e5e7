# libcrypto for the board: Debian's arm64 static library (libssl-dev:arm64),
# under the name the product libraries already link. Its C-runtime needs are
# met by target/crt/.
set(TESSARIN_TARGET_LIBCRYPTO ${TESSARIN_TARGET_MULTIARCH_LIB}/libcrypto.a)
if(NOT EXISTS ${TESSARIN_TARGET_LIBCRYPTO})
  message(FATAL_ERROR "No ${TESSARIN_TARGET_LIBCRYPTO}: install libssl-dev:arm64 (scripts/setup-deps.sh)")
endif()
add_library(OpenSSL::Crypto STATIC IMPORTED)
set_target_properties(OpenSSL::Crypto PROPERTIES IMPORTED_LOCATION ${TESSARIN_TARGET_LIBCRYPTO})
