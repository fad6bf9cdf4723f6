#pragma once
// Writes that survive a power loss, not only a killed process: the data reaches the disk before
// the rename that publishes it, and the rename itself reaches the disk through its folder.
// And the clean-up of what a killed writer left behind.

#include <filesystem>
#include <string>
#include <vector>

// Flushes the open file `fd` to the disk (fsync). Throws std::runtime_error naming `file` when
// the disk refuses.
void sync_file_descriptor(int fd, const std::filesystem::path& file);

// Flushes the closed file `file` to the disk. Throws std::runtime_error when it cannot be opened
// or flushed.
void sync_file(const std::filesystem::path& file);

// Flushes the folder's entries (a rename or a removal in it) to the disk. Throws
// std::runtime_error when the folder cannot be opened or flushed.
void sync_folder(const std::filesystem::path& folder);

// Renames the finished temporary file `temporary` (already flushed by its writer) over `file`
// in one step and flushes their folder, so that after a power loss the folder holds the old
// file or the new one. Throws std::runtime_error when the rename fails (the temporary file is
// removed then and `file` stays as it was) or the folder cannot be flushed (the new file is in
// place then).
void publish_temporary(const std::filesystem::path& temporary, const std::filesystem::path& file);

// "-{process}-{n}", a suffix no other writer's temporary file has: this process's id and its
// n-th call. A temporary file named "{name}.tmp" followed by it is found by stale_temporaries
// once the process is gone.
std::string own_temporary_suffix();

// The temporary files of writers that are gone: names "{name}.tmp-{process}-{n}" in `folder`
// (not below it) whose process no longer runs. The program's own process counts as running.
std::vector<std::filesystem::path> stale_temporaries(const std::filesystem::path& folder);

// Removes stale_temporaries of each folder; gives what was removed. A folder that does not
// exist or a file that cannot be removed is passed over.
std::vector<std::filesystem::path> remove_stale_temporaries(
    const std::vector<std::filesystem::path>& folders);
