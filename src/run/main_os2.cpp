/*
 * Hands the command line to the program under the OS/2 profile.
 */
#include "platform/profile.h"
#include "run/program.h"

int main(int argc, char** argv) {
  return vostrand::vostrandMain(argc, argv, vostrand::os2Profile());
}
