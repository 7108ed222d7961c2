/*
 * Hands the arguments to pv::cli::Main and exits with its status.
 */
#include "cli/cli.h"

int main(int argc, char** argv) { return pv::cli::Main(argc, argv); }
