#include "cli/cli.h"

#include <cstdio>

namespace pv::cli {
int Main(int argc, char** argv) {
    std::puts("pictavio-cli: under construction");
    return 0;
}
}  // namespace pv::cli
