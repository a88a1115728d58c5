#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "nodes/program.h"
#include "platform/console.h"
#include "platform/profile.h"

int main(int argc, char** argv) {
  vostrand::setProfile(vostrand::os2Profile());
  vostrand::SignalHandlers handlers;
  // Every layer says its messages on standard output; here standard output carries the
  // data, so the messages go to the error stream and the data to a handle of its own.
  const int dataFd = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
  std::FILE* data = dataFd >= 0 ? ::fdopen(dataFd, "w") : nullptr;
  ::dup2(2, 1);
  const int code = vostrand::nodelistMain(argc, argv, data);
  std::fflush(stdout);
  if (data && std::fclose(data) != 0 && code == 0) return 4;
  return code;
}
