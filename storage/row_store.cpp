// The row store over its scratch file: chunk mapping, the two page buffers
// and the release of chunks. See row_store.h.
#include "storage/row_store.h"

#include <cassert>
#include <cstring>

#include "common/trap.h"
#include "files/file_io.h"
#include "files/file_name.h"
#include "platform/pool.h"
#include "resources/strings.h"

namespace vx {

namespace {

RowStoreCache *CacheOf(RowStoreFile &store) { return store.cache; }

uint32_t CapacityOf(Pool *pool, const uint32_t *list) {
    return list ? PoolBlockSize32(pool, list) / sizeof(uint32_t) : 0;
}

// Room for one more chunk number in `list` (count entries used); false when
// the block cannot grow.
bool MakeRoom(Pool *pool, uint32_t *&list, uint32_t count) {
    if (count < CapacityOf(pool, list)) return true;
    void *block = list;
    uint64_t size = (uint64_t{count} * sizeof(uint32_t) / kRowStoreMapGrowth + 1) * kRowStoreMapGrowth;
    if (size > 0xFFFFFFFFu) return false;
    if (!block) {
        block = PoolAllocZero(pool, static_cast<uint32_t>(size));
        if (!block) return false;
    } else if (!PoolResize(pool, &block, static_cast<uint32_t>(size))) {
        return false;
    }
    list = static_cast<uint32_t *>(block);
    return true;
}

int64_t PagePosition(uint32_t page) { return static_cast<int64_t>(uint64_t{page} * kRowStorePageSize); }

// Adds one chunk to the statement's map: the last freed chunk, or a new one
// at the end of the file.
void MapChunk(Statement *s) {
    RowStoreFile &store = s->connection->rowStore;
    // Maps hold whole chunks, and the file ends at a chunk's end.
    assert(s->chunkPages % kRowStoreChunkPages == 0);
    assert(store.nextFreePage % kRowStoreChunkPages == 0);
    uint32_t chunks = s->chunkPages / kRowStoreChunkPages;
    if (!MakeRoom(s->pool, s->chunkMap, chunks)) RaiseError(MSG_NO_MEMORY);
    uint32_t first;
    if (store.freeChunkCount > 0) {
        first = store.freeChunks[--store.freeChunkCount];
        // A freed chunk is one the file already holds.
        assert(first % kRowStoreChunkPages == 0 && first < store.nextFreePage);
    } else {
        if (uint64_t{store.nextFreePage} + kRowStoreChunkPages > kRowStoreMaxPages)
            RaiseError(MSG_RESULT_TOO_LARGE);
        first = store.nextFreePage;
        // Writing the chunk's last page gives the file the whole chunk.
        uint32_t last = store.nextFreePage + kRowStoreChunkPages - 1;
        uint16_t rc = FileWriteAt(store.handle, PagePosition(last), CacheOf(store)->first.entries,
                                  kRowStorePageSize);
        if (rc) RaiseError(rc);
        store.nextFreePage += kRowStoreChunkPages;
    }
    s->chunkMap[chunks] = first;
    s->chunkPages += kRowStoreChunkPages;
}

}  // namespace

void OpenRowStore(Connection *c) {
    RowStoreFile &store = c->rowStore;
    if (store.handle != 0) return;
    if (!store.cache) {
        auto *cache = static_cast<RowStoreCache *>(PoolAllocZero(c->pool, sizeof(RowStoreCache)));
        if (!cache) RaiseError(MSG_NO_MEMORY);
        store.cache = cache;
    }
    if (!store.freeChunks) {
        store.freeChunks = static_cast<uint32_t *>(PoolAllocZero(c->pool, kRowStoreMapGrowth));
        if (!store.freeChunks) RaiseError(MSG_NO_MEMORY);
    }
    char name[kMaxPathName] = "";
    uint16_t handle = 0;
    if (uint16_t rc = FileOpen(name, OF_TEMPNAME | OF_READWRITE, &handle)) RaiseErrorText(rc, name);
    char *path = PoolCopyText(c->pool, name);
    if (!path) {
        FileClose(handle);
        RaiseError(MSG_NO_MEMORY);
    }
    PoolFree(c->pool, store.path);
    store.path = path;
    store.handle = handle;
    store.freeChunkCount = 0;
    store.nextFreePage = 0;
    RowStoreCache *cache = CacheOf(store);
    *cache = RowStoreCache{};
}

void PrepareRowStore(Statement *s) {
    OpenRowStore(s->connection);
    if (!s->chunkMap) {
        s->chunkMap = static_cast<uint32_t *>(PoolAllocZero(s->pool, kRowStoreMapGrowth));
        if (!s->chunkMap) RaiseError(MSG_NO_MEMORY);
        s->chunkPages = 0;
    }
    s->rowCount = -1;
}

int32_t *EntryAddress(Statement *s, uint32_t index, bool reading) {
    RowStoreFile &store = s->connection->rowStore;
    if (store.handle == 0) OpenRowStore(s->connection);
    uint64_t byte = uint64_t{index} * sizeof(int32_t);
    uint64_t logical = byte / kRowStorePageSize;
    if (logical >= kRowStoreMaxPages) RaiseError(MSG_RESULT_TOO_LARGE);
    while (logical >= s->chunkPages) MapChunk(s);
    uint32_t page = s->chunkMap[logical / kRowStoreChunkPages] + static_cast<uint32_t>(logical % kRowStoreChunkPages);

    RowStoreCache *cache = CacheOf(store);
    assert(cache->usedLast <= 1);
    // Entries are written before they are read.
    assert(!reading || index < s->entriesWritten);
    uint16_t used;
    RowStorePage *buffer;
    if (cache->first.page == page) {
        used = 0;
        buffer = &cache->first;
    } else if (cache->second.page == page) {
        used = 1;
        buffer = &cache->second;
    } else {
        used = cache->usedLast ^ 1;
        buffer = used ? &cache->second : &cache->first;
        if (buffer->changed) {
            uint16_t rc = FileWriteAt(store.handle, PagePosition(buffer->page), buffer->entries,
                                      kRowStorePageSize);
            if (rc) RaiseError(rc);
            buffer->changed = 0;
        }
        // Until the page has arrived whole the buffer holds no page, so that
        // a failed read never passes for the page's contents.
        buffer->page = kRowStoreNoPage;
        if (!reading && logical * kRowStoreEntriesPerPage >= s->entriesWritten) {
            // No entry of the page was written yet: there is nothing to read.
            std::memset(buffer->entries, 0, kRowStorePageSize);
        } else {
            uint16_t count = 0;
            if (uint16_t rc = FileReadAt(store.handle, PagePosition(page), buffer->entries,
                                         kRowStorePageSize, &count))
                RaiseError(rc);
            if (reading && count < kRowStorePageSize) RaiseError(MSG_IO_ERROR);
        }
        buffer->page = page;
    }
    cache->usedLast = used;
    if (!reading) {
        buffer->changed = 1;
        if (index >= s->entriesWritten) s->entriesWritten = uint64_t{index} + 1;
    }
    return &buffer->entries[(byte % kRowStorePageSize) / sizeof(int32_t)];
}

void ChooseRowLayout(Statement &s) {
    // Rows to test again, and the group records a grouped result keeps
    // across executions, are stored in the layout they were made in.
    if (s.rowsFound != 0 || s.candidateCount != 0 || (s.flags & SF_MATERIALISED)) return;
    bool wide = false;
    [[maybe_unused]] uint16_t tables = 0;
    for (const TableDef *t = s.tables; t; t = t->nextTable, ++tables)
        if (t->readEndSet && t->readEnd > kMaxNarrowPosition) wide = true;
    // A row holds one position per table of the FROM list.
    assert(tables == s.tableCount);
    s.widePositions = wide;
}

int32_t ReadRowEntry(Statement *s, uint32_t index) { return *EntryAddress(s, index, true); }

void WriteRowEntry(Statement *s, uint32_t index, int32_t value) { *EntryAddress(s, index, false) = value; }

void ReleaseRowStoreChunks(Statement *s) {
    Connection *c = s->connection;
    uint32_t chunks = s->chunkPages / kRowStoreChunkPages;
    s->chunkPages = 0;
    s->entriesWritten = 0;
    if (!c || c->rowStore.handle == 0 || !s->chunkMap) return;
    RowStoreFile &store = c->rowStore;
    for (uint32_t i = 0; i < chunks; ++i) {
        if (!MakeRoom(c->pool, store.freeChunks, store.freeChunkCount)) return;
        store.freeChunks[store.freeChunkCount++] = s->chunkMap[i];
    }
}

uint16_t CloseRowStore(Connection *c) {
    // The statements' chunks live in the file: they have all ended.
    assert(c->statementCount == 0);
    RowStoreFile &store = c->rowStore;
    if (store.handle == 0) return 0;
    // The file left its directory when it was made: closing frees it.
    uint16_t rc = FileClose(store.handle);
    store.handle = 0;
    if (store.path) {
        PoolFree(c->pool, store.path);
        store.path = nullptr;
    }
    store.freeChunkCount = 0;
    store.nextFreePage = 0;
    if (RowStoreCache *cache = CacheOf(store)) *cache = RowStoreCache{};
    return rc;
}

}  // namespace vx
