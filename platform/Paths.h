#pragma once
#include <QString>

// Where the program's files live on this system.
namespace Paths {
// The user's profile folder: $HOME, else the password database's entry;
// empty when neither is known.
QString profileFolder();
// Full path of the running executable.
QString executablePath();
// The folder that holds the XDG autostart entries.
QString autostartFolder();
// Where pictures go when the chosen folder cannot take them: the user's
// Pictures folder, made when it is missing, else the profile folder.
QString fallbackImagesFolder();
}  // namespace Paths
