// pictavio-cli: the engine without windows.
#pragma once

namespace pv::cli {
int Main(int argc, char** argv);
}
