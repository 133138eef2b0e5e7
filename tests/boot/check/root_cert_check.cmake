# cmake -DCERT=<path> -P root_cert_check.cmake: the configure step's check of
# TESSARIN_ROOT_CERT on its own.
include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/RootCert.cmake)
tessarin_root_cert_read("${CERT}" hex)
message(STATUS "one DER certificate")
