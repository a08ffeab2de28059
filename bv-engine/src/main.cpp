/*
 * Passes the process arguments to the engine and returns its exit code.
 */
#include "bv_engine/entry/entry.hpp"

int main(int argc, char** argv) { return openbv::main(argc, argv); }
