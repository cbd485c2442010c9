// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>

// A movie file that appears under its final name only once it is complete.
//
// On Linux, where the folder's file system allows it, the bytes go to an unnamed file, which
// a killed run cannot leave behind: it gets a hidden name only once it is complete, and
// Commit() renames that onto the final name. Elsewhere (FAT, NFS, FUSE volumes) the bytes go
// to a hidden file beside the final one from the start.
// On Windows the bytes go to a file beside the final one whose name starts with "~", marked
// from its creation to be deleted when its handle closes, so that the system removes it
// even from a killed run; Commit() clears the mark and renames it through that same handle.
// Whatever is not committed is removed, so a failed copy never replaces or truncates an
// existing file.
class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // Checks that `finalPath` can take the movie and creates the file the bytes go to.
    bool Open(const std::string& finalPath);
    // Writes all of `size` bytes straight to the file; false when fewer were written.
    bool Write(const char* data, std::size_t size);
    // Ends the writing: on Linux gives the complete file its hidden name and closes it;
    // false when either fails.
    bool Close();
    // Renames the complete file onto the final name.
    bool Commit();
    // Closes the file and removes whatever was written.
    void Discard();

    // Removes the hidden file of every OutputFile not yet committed, from any thread, for a
    // process about to end without destructors. Unnamed files vanish with the process.
    static void RemoveUnfinished();

private:
#ifdef _WIN32
    bool Mark(bool deleteOnClose);
    void CloseFile();

    void* file_ = nullptr;   // a HANDLE: the temporary file, open until Commit() or Discard()
    bool complete_ = false;  // Close() came: every byte is written
    std::wstring finalPath_; // the whole final path, for the rename through the handle
#else
    enum class Unnamed { Opened, Unsupported, Refused };
    Unnamed OpenUnnamed();
    bool OpenHidden();
    bool LinkUnnamed();
    bool CopyUnnamedToHidden();
    void CloseFile();
    void SetHiddenName(std::string name);

    int folder_ = -1;        // the folder of the final name, held open for the *at calls
    int file_ = -1;          // the file being written
    bool unnamed_ = false;   // file_ has no name yet
    std::string finalName_;  // within folder_
    std::string hiddenName_; // within folder_; empty while there is none
#endif
};
