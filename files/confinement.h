// Confinement: the host folders DOS names may lead into.
//
// A host that runs SQL it did not write (a service that passes its users'
// statements on) confines the names the driver follows. While a
// confinement is in force:
//  - drive C: stands for the confinement's folder instead of what [Drives]
//    (or the default "/") maps it to; the other letters [Drives] maps keep
//    their folders;
//  - the scratch drive names nothing: scratch files are still made and used
//    through their handles, and keep their names in messages, but no name
//    leads into the scratch directory;
//  - a name that, with every symbolic link on its way followed, leads out
//    of all of these folders is not there: it resolves as a missing file (or
//    a missing directory on the way), so an open of it fails as any failed
//    open does; a link is followed only after its target was checked, and a
//    file is opened without following links and checked again by its
//    descriptor;
//  - ".." still never climbs above a drive's root, which is now the folder.
// Full names keep their DOS texts (FullPathName is not affected).
//
// The confinement in force belongs to the connection whose entry point is
// running; the driver installs it with a ConfinementScope for the length of
// the call. Every way of following a DOS name of the file layer
// (files/file_name.h) honours it; a later form of names reuses
// InsideConfinement and OpenConfined below.
#pragma once

#include <string>

namespace vx {

// Installs the confinement to `folder` (a canonical host directory; empty:
// drive C: names nothing) for the scope's life, or none when `folder` is
// null; the confinement in force before comes back at the end.
class ConfinementScope {
public:
    explicit ConfinementScope(const char *folder);
    ~ConfinementScope();
    ConfinementScope(const ConfinementScope &) = delete;
    ConfinementScope &operator=(const ConfinementScope &) = delete;

private:
    const char *previous_;
};

// The folder of the confinement in force; null when none is.
const char *ConfinementFolder();

// The canonical host path of the directory `hostPath` (symbolic links
// followed), or empty when it is not an existing directory.
std::string ConfinementFolderOf(const std::string &hostPath);

// The folder a connection is confined to when VXX.INI asks for it: the
// folder [Drives] maps C: to when it does, else the working directory.
// Canonical; empty when neither can be found.
std::string DefaultConfinementFolder();

// Whether the host path `hostPath`, every symbolic link followed, lies in
// one of the folders of the confinement in force (always true without
// one). A path that does not exist is inside when its directory is and its
// last component is no symbolic link (a new file made there stays inside).
bool InsideConfinement(const std::string &hostPath);

// open(2) of `hostPath` within the confinement in force: without one a
// plain open; with one, the path is checked with InsideConfinement, its
// canonical directory is opened and checked by its descriptor, the file is
// opened relative to that descriptor without following a last symbolic
// link, and checked again by its own descriptor: a link swapped in on the
// way after the check leads nowhere outside. -1 with errno set; a path
// outside gives ENOENT, as a missing file.
int OpenConfined(const std::string &hostPath, int flags, int mode);

// unlink(2) of `hostPath` within the confinement in force, the same way:
// the entry (a link itself, not its target) is removed from its directory
// when that directory lies inside. -1 with errno set; ENOENT outside.
int UnlinkConfined(const std::string &hostPath);

}  // namespace vx
