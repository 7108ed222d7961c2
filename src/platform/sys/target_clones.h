#pragma once

// A function built for several instruction sets, the best one chosen when the
// program loads (an ifunc resolver). The sanitizer builds define
// PICTAVIO_NO_TARGET_CLONES and get the plain version only: the resolvers run
// before the thread sanitizer's runtime is set up and stop the program at
// start.
#if defined(PICTAVIO_NO_TARGET_CLONES)
#define PICTAVIO_TARGET_CLONES(...)
#else
#define PICTAVIO_TARGET_CLONES(...) __attribute__((target_clones(__VA_ARGS__)))
#endif
