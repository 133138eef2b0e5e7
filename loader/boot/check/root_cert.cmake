# The root certificate the loader trusts is an input of the build: the DER
# file named by TESSARIN_ROOT_CERT, embedded as a byte array. Without the
# setting the build trusts the test fixture root the sample board is signed
# with. Anything but exactly one DER certificate stops the configure step.
set(TESSARIN_ROOT_CERT "${CMAKE_SOURCE_DIR}/tests/fixtures/pki/certs/root.der"
    CACHE FILEPATH "DER file of the root certificate the loader trusts")
include(${CMAKE_SOURCE_DIR}/cmake/RootCert.cmake)
tessarin_root_cert_read("${TESSARIN_ROOT_CERT}" tessarin_root_hex)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${TESSARIN_ROOT_CERT}")

string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," tessarin_root_bytes "${tessarin_root_hex}")
set(tessarin_root_source "${CMAKE_CURRENT_BINARY_DIR}/root_cert_der.cpp")
file(CONFIGURE OUTPUT "${tessarin_root_source}" CONTENT
"// Generated from the build's TESSARIN_ROOT_CERT; do not edit.
#include \"loader/boot/check/root_cert.h\"

const uint8_t g_root_cert_der[] = {
    @tessarin_root_bytes@
};
const uint32_t g_root_cert_der_len = sizeof g_root_cert_der;
" @ONLY)
target_sources(tessarin_loader PRIVATE "${tessarin_root_source}")
