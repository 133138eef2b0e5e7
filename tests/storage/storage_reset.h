// Test-only: give the next test a freshly powered-on environment and secure
// log. The product keeps this state for the whole run (one boot per process
// on a board); in-process tests need many boots, so they reset it here
// instead of forking one child per boot (the power-cut sweep runs thousands).
#ifndef TESSARIN_TESTS_STORAGE_STORAGE_RESET_H
#define TESSARIN_TESTS_STORAGE_STORAGE_RESET_H

// Frees the blocks the store and the log hold (through the current board's
// heap) and clears their state. Call while the board is current.
void storage_test_reset();

#endif
