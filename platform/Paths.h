#pragma once
#include <QString>

// Where the program's files live on this system.
namespace Paths {
// The user's profile folder: $HOME, else the password database's entry;
// empty when neither is known.
QString ProfileFolder();
// Full path of the running executable.
QString ExecutablePath();
// Folder of the running executable, without a trailing separator (the root
// keeps its "/").
QString ExecutableFolder();
// The folder that holds the XDG autostart entries.
QString AutostartFolder();
// Where pictures go when the chosen folder cannot take them: the user's
// Pictures folder, made when it is missing, else the profile folder.
QString FallbackImagesFolder();
}  // namespace Paths
