// Creating and dropping a statement's scratch files.
#include "storage/scratch_file.h"

#include <algorithm>

#include "common/trap.h"
#include "files/file_io.h"
#include "files/file_name.h"
#include "resources/strings.h"

namespace vx {

// A handle of 0 stands for no file and links creating with dropping, while reads and writes take a
// bare handle and a byte position from the caller, so no position is kept between calls.
void CreateScratchFile(ScratchFile &file) {
    char name[kMaxPathName] = {};
    uint16_t handle = 0;
    if (uint16_t id = FileOpen(name, OF_TEMPNAME | OF_CREATE, &handle)) RaiseErrorText(id, name);
    // Set only after the open succeeded, so a raised error leaves the caller's handle as it was.
    file.handle = handle;
}

void DropScratchFile(ScratchFile &file) {
    if (file.handle == 0) return;
    FileClose(file.handle);  // the file has no name left: closing frees it
    // Makes a second drop do nothing.
    file.handle = 0;
}

namespace {
// The largest piece one file call moves.
constexpr uint32_t kFilePiece = 0xFFFF;
}  // namespace

void WriteScratch(uint16_t handle, uint64_t position, const uint8_t *data, uint32_t bytes) {
    while (bytes > 0) {
        uint32_t piece = std::min(bytes, kFilePiece);
        if (position + piece > kMaxFilePosition) RaiseError(MSG_DISK_FULL);
        uint16_t id = FileWriteAt(handle, static_cast<int64_t>(position), data, static_cast<uint16_t>(piece));
        if (id != 0) RaiseError(id);
        position += piece;
        data += piece;
        bytes -= piece;
    }
}

void ReadScratch(uint16_t handle, uint64_t position, uint8_t *data, uint32_t bytes) {
    while (bytes > 0) {
        uint32_t piece = std::min(bytes, kFilePiece);
        if (position + piece > kMaxFilePosition) RaiseError(MSG_IO_ERROR);
        uint16_t got = 0;
        uint16_t id = FileReadAt(handle, static_cast<int64_t>(position), data, static_cast<uint16_t>(piece), &got);
        if (id != 0) RaiseError(id);
        if (got != piece) RaiseError(MSG_IO_ERROR);  // the data is not there
        position += piece;
        data += piece;
        bytes -= piece;
    }
}

}  // namespace vx
