/*
 * Hands the command line to serviceMain and returns its exit status.
 */
#include "service/commands.h"

int main(int argc, char** argv) { return vostrand::serviceMain(argc, argv); }
