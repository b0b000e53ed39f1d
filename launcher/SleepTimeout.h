#pragma once

// Applies the stored "sleep_timeout" (minutes, default 10) to the state
// machine's inactivity timer and logs "Sleep timeout: %d" with the minutes
// applied. A negative value, or one whose milliseconds do not fit an int,
// switches the inactivity suspend off (0). Returns the minutes applied.
//
// QUILLWORKS_MINUTE_MS, a positive number, stands in for the 60000 ms of a
// minute, so that tests of the real program need not wait minutes.
int apply_sleep_timeout();
