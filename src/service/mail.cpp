#include "service/mail.h"

#include "platform/output.h"
#include "service/child.h"
#include "service/config.h"

namespace vostrand {

namespace {

/// A mail command that takes longer is given up, so that a hung mailer cannot hang the run.
constexpr int kMailSeconds = 300;

}  // namespace

Variables commandVariables(const NetworkConfig& c) {
  return {{"sysop", c.sysop},
          {"folder", c.folder},
          {"inbound", c.inbound},
          {"names", c.listBase + "/" + c.diffBase}};
}

bool sendMail(const NetworkConfig& c, const std::string& subject, const std::string& body,
              std::string& why) {
  const ChildResult r = runShell(c.mail.empty() ? kDefaultMail : c.mail, "nodelist-update-mail",
                                 {subject}, "", commandVariables(c), body, kMailSeconds);
  if (r.started && r.status == 0) return true;
  const std::string first = r.output.substr(0, r.output.find('\n'));
  if (!r.started)
    why = r.failure;
  else if (!r.failure.empty())
    why = r.failure;
  else if (!first.empty())
    why = first;
  else
    why = formatText("the mail command ended with exit code %d", r.status);
  return false;
}

}  // namespace vostrand
