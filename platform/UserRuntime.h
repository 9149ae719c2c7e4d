#pragma once
#include <QString>
#include <QtGlobal>

// A place for this user's sockets and the check of who is on the other end
// of one.
namespace UserRuntime {
// A folder nobody but this user can enter: $XDG_RUNTIME_DIR when it is an
// absolute path to such a folder of ours; otherwise "clipvane" in the
// user's cache folder ($XDG_CACHE_HOME when absolute, else ~/.cache), made
// with mode 0700 (and closed to others again should it be open). Empty when
// neither can be had: that entry is not a folder, is a link, or belongs to
// someone else, or there is no home folder.
QString privateFolder();

// Whether the process at the other end of a connected local socket runs as
// this user, asked of the kernel (SO_PEERCRED) rather than of the peer.
// False for a descriptor that is no connected local socket.
bool peerIsThisUser(qintptr socketDescriptor);
// The process id at the other end of a connected local socket, as the
// kernel saw it at connect time; -1 when it cannot be told.
qint64 peerProcessId(qintptr socketDescriptor);
}  // namespace UserRuntime
