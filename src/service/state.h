// The state folder of a network, $STATE_DIRECTORY/NAME (else /var/lib/vostrand/NAME): the
// last outcome and the digest of its report, whether a compile is pending, the list that the
// last update replaced (one generation), and mails saved for the mail unit.
#pragma once

#include <string>
#include <vector>

namespace vostrand {

/// The last run, as the state folder keeps it.
struct LastRun {
  std::string outcome;   ///< "current", "updated", "notice", "failed", "config"; "" for none
  std::string reason;    ///< what made it fail or need a look; "" when it was fine
  std::string list;      ///< the list at its end
  std::string closing;   ///< its closing line
  long long time = 0;    ///< when it ran
  long long since = 0;   ///< when the network went bad (0 when fine)
  long long mailed = 0;  ///< when the reason was last mailed
  std::string digest;    ///< of its report, less the first line (date and time)
  bool bad() const { return outcome == "failed" || outcome == "config" || outcome == "notice"; }
};

/// A mail saved for sending outside the service's sandbox.
struct SavedMail {
  std::string path;
  std::string subject;
  std::string body;
};

/// The folder of all networks' state: the first entry of STATE_DIRECTORY, else
/// /var/lib/vostrand.
std::string stateRoot();

class NetworkState {
 public:
  /// Opens (making it when missing) the state folder of network `name`; false with the
  /// reason in `why` when it cannot be had.
  bool open(const std::string& name, std::string& why);
  bool usable() const { return !dir_.empty(); }
  const std::string& path() const { return dir_; }

  LastRun last() const;
  bool save(const LastRun& run, std::string& why) const;
  bool saveReport(const std::string& text) const;
  std::string report() const;

  /// The list a failed compile was to be run for; "" when none is pending.
  std::string compilePending() const;
  void setCompilePending(const std::string& list) const;
  void clearCompilePending() const;

  /// Keeps a copy of the lists LIST.nnn of `folder` (a link where the folder allows) until
  /// the run's end, for noteReplaced.
  void keepLists(const std::string& folder, const std::string& listBase) const;
  /// After an update that replaced `before` by `after`: the copy of `before` becomes the
  /// replaced list; the other copies go.
  void noteReplaced(const std::string& before, const std::string& after) const;
  /// Drops the copies keepLists made.
  void dropKept() const;
  /// The replaced list's copy and the name of the list that replaced it; "" when none.
  std::string replacedList(std::string& replacedBy) const;
  void forgetReplaced() const;

  bool saveMail(const std::string& subject, const std::string& body, std::string& why) const;
  std::vector<SavedMail> savedMails() const;

 private:
  std::string dir_;
};

/// A short digest of a text (64-bit FNV-1a, in hexadecimal).
std::string digestOf(const std::string& text);

}  // namespace vostrand
