#include "tests/devices/tpm_fixture.h"
