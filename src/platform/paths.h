#pragma once
#include <string>

namespace orvane::platform {

struct HomeChoice {
  std::string dir;     // absolute, without trailing slash
  std::string source;  // "--home", "ORVANE_HOME", "executable" or "XDG"
};

// The home directory (what the original called the program directory): `argHome` when given,
// else `envHome`, else the executable's directory when it holds DATA or is writable, else
// $XDG_DATA_HOME/orvane (or $HOME/.local/share/orvane). Null or empty strings count as unset.
// `installedDir` is the folder an installed program lives in (/usr/bin): being writable does not
// make it a home there, since only root can write it and the package owns it.
HomeChoice resolveHome(const std::string& argHome, const char* envHome, const std::string& exeDir,
                       const char* xdgDataHome, const char* userHome, const std::string& installedDir = {});

// `path` made absolute against the current directory, "." and ".." segments and repeated
// slashes removed, no trailing slash (except for "/"). Letter case is kept.
std::string absolutePath(const std::string& path);

// Creates `path` and its missing parents; true when it exists as a directory afterwards.
bool makeDirectories(const std::string& path);

}  // namespace orvane::platform
