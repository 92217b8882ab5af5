// The staging folder and the staged installer made unchangeable by the user who made them: a protected access
// list that lets everyone who may run the installer read and execute it, and nothing more. Its entry for
// OWNER RIGHTS (S-1-3-4) takes from the owner the right to change the access list that owners otherwise keep
// whatever the list says, so no program of the user can give itself write access back.
#pragma once

#include <windows.h>

#include "expected.h"
#include "handles.h"
#include "machine.h"

namespace quillmark::win32 {

// Nothing where the volume of `entry` keeps access lists, which sealing needs; 665 where it keeps none (FAT,
// exFAT).
Expected<Unit, OsError> require_access_lists(HANDLE entry);

// Seals the file or folder of `entry`, on a volume that keeps access lists, and gives a handle of its own,
// opened before the seal, through which unseal_entry can give the rights back.
Expected<UniqueHandle, OsError> seal_entry(HANDLE entry);

// Gives the owner full rights again on the entry of a handle from seal_entry.
void unseal_entry(HANDLE seal);

} // namespace quillmark::win32
