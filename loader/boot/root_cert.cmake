# The root certificate the loader trusts is an input of the build: the DER
# file named by TESSARIN_ROOT_CERT, embedded as a byte array. Without the
# setting the build trusts the test fixture root the sample board is signed
# with. Anything but exactly one DER certificate stops the configure step.
set(TESSARIN_ROOT_CERT "${CMAKE_SOURCE_DIR}/tests/fixtures/pki/certs/root.der"
    CACHE FILEPATH "DER file of the root certificate the loader trusts")

function(tessarin_root_cert_fail why)
  message(FATAL_ERROR "TESSARIN_ROOT_CERT (${TESSARIN_ROOT_CERT}): ${why}. "
                      "It must name a file holding exactly one DER X.509 certificate.")
endfunction()

if(NOT EXISTS "${TESSARIN_ROOT_CERT}" OR IS_DIRECTORY "${TESSARIN_ROOT_CERT}")
  tessarin_root_cert_fail("no such file")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${TESSARIN_ROOT_CERT}")
file(SIZE "${TESSARIN_ROOT_CERT}" tessarin_root_size)
file(READ "${TESSARIN_ROOT_CERT}" tessarin_root_hex HEX)

# Outer SEQUENCE with a definite length that ends exactly at the file's end.
if(tessarin_root_size LESS 4)
  tessarin_root_cert_fail("too short")
endif()
string(SUBSTRING "${tessarin_root_hex}" 0 2 tessarin_tag)
string(SUBSTRING "${tessarin_root_hex}" 2 2 tessarin_len0)
math(EXPR tessarin_len0 "0x${tessarin_len0}")
if(NOT tessarin_tag STREQUAL "30")
  tessarin_root_cert_fail("not DER (no SEQUENCE at the start; a PEM file must be converted with openssl x509 -outform DER)")
endif()
if(tessarin_len0 LESS 128)
  math(EXPR tessarin_der_size "2 + ${tessarin_len0}")
else()
  math(EXPR tessarin_len_octets "${tessarin_len0} - 128")
  if(tessarin_len_octets LESS 1 OR tessarin_len_octets GREATER 3)
    tessarin_root_cert_fail("not DER (bad length octets)")
  endif()
  math(EXPR tessarin_hex_len "2 * ${tessarin_len_octets}")
  string(SUBSTRING "${tessarin_root_hex}" 4 ${tessarin_hex_len} tessarin_len_hex)
  math(EXPR tessarin_der_size "2 + ${tessarin_len_octets} + 0x${tessarin_len_hex}")
endif()
if(NOT tessarin_der_size EQUAL tessarin_root_size)
  tessarin_root_cert_fail("the file is ${tessarin_root_size} bytes, its DER element ${tessarin_der_size}")
endif()

find_program(TESSARIN_OPENSSL_CLI openssl)
if(TESSARIN_OPENSSL_CLI)
  execute_process(COMMAND ${TESSARIN_OPENSSL_CLI} x509 -inform DER -in "${TESSARIN_ROOT_CERT}" -noout
                  RESULT_VARIABLE tessarin_x509_rc OUTPUT_QUIET ERROR_QUIET)
  if(NOT tessarin_x509_rc EQUAL 0)
    tessarin_root_cert_fail("openssl x509 cannot read it as a certificate")
  endif()
endif()

string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," tessarin_root_bytes "${tessarin_root_hex}")
set(tessarin_root_source "${CMAKE_CURRENT_BINARY_DIR}/root_cert_der.cpp")
file(CONFIGURE OUTPUT "${tessarin_root_source}" CONTENT
"// Generated from the build's TESSARIN_ROOT_CERT; do not edit.
#include \"loader/boot/root_cert.h\"

const uint8_t g_root_cert_der[] = {
    @tessarin_root_bytes@
};
const uint32_t g_root_cert_der_len = sizeof g_root_cert_der;
" @ONLY)
target_sources(tessarin_loader PRIVATE "${tessarin_root_source}")
