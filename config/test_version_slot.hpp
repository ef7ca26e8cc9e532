// Test builds keep the launcher's version in a marked, fixed-size slot of
// the program, so the end-to-end tests can make a copy that reports a newer
// version (an update to install) without building the launcher twice.
// Release builds have no slot.
//
// Layout: the marker, then the version as text, then NUL bytes up to the
// slot's size. Macros, not constants: the marker must appear in the program
// exactly once, inside the slot.
#pragma once

#define ORVALIS_TEST_VERSION_MARKER "@@ORVALIS-TEST-VERSION@@"
#define ORVALIS_TEST_VERSION_SLOT_SIZE 96
