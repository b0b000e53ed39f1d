#pragma once

// Marks what libpowerstate offers its users. Built with -DPOWERSTATE_LIBRARY inside the library;
// on ELF a user needs no mark of its own.
#if defined(POWERSTATE_LIBRARY)
#define POWERSTATE_EXPORT __attribute__((visibility("default")))
#else
#define POWERSTATE_EXPORT
#endif
