#pragma once

// Marks what libdisplayctl offers its users. Built with -DDISPLAYCTL_LIBRARY inside the library;
// on ELF a user needs no mark of its own.
#if defined(DISPLAYCTL_LIBRARY)
#define DISPLAYCTL_EXPORT __attribute__((visibility("default")))
#else
#define DISPLAYCTL_EXPORT
#endif
