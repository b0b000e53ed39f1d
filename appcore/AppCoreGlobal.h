#pragma once

// Marks what libappcore offers its users. Built with -DAPPCORE_LIBRARY inside the library;
// on ELF a user needs no mark of its own.
#if defined(APPCORE_LIBRARY)
#define APPCORE_EXPORT __attribute__((visibility("default")))
#else
#define APPCORE_EXPORT
#endif
