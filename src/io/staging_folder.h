// The private folders a run stages its outputs in, beside their targets: named
// .discsim-headless-<pid>-XXXXXX after the process that made them (mode 0700, the rest a name
// nobody can guess), and locked (flock) for as long as that process lives, so that a later run
// tells a live run's folder from one that a killed run left behind, and removes only the latter.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace discsim {

// The start of every staging folder's name.
inline constexpr std::string_view staging_prefix = ".discsim-headless-";

// A new staging folder in `parent`, locked through lock_fd (closing it releases the lock); its
// path, or nothing with errno set.
std::optional<std::string> make_staging_folder(const std::string& parent, int& lock_fd);

// The process id in a staging folder's name (.discsim-headless-<pid>-XXXXXX), or nothing for
// any other name.
std::optional<long> staging_owner(std::string_view name);

// Removes, with everything in it, each folder in `parent` that a killed run left: a staging
// folder by its name, owned by this user, whose process has ended (kill(pid, 0) fails with
// ESRCH) and whose lock nobody holds. Nothing else is touched, whatever its name; failures are
// ignored (the folder is then left for a later run).
void clear_leftovers(const std::string& parent);

}  // namespace discsim
