/*
 * Passes the process arguments to run, whose result becomes the exit status.
 */
#include "main/run.hpp"

int main(int argc, char** argv) { return zub::cli::run(argc, argv); }
