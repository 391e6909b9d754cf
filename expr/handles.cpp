// The driver-wide registry of 4-byte record handles (see handles.h).
//
// Slots live in one vector; a handle is the slot number + 1 in its low 24
// bits and the slot's generation in its high 8 bits. A released slot goes to
// the free list with its generation advanced, so stale handles stop
// resolving.
#include "expr/handles.h"

#include <atomic>
#include <cassert>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "common/trap.h"
#include "expr/program.h"
#include "resources/strings.h"

namespace vx {

std::atomic<uint64_t> detail::handleReleases{0};

namespace {

enum class Kind : uint8_t { Free, Table, Statement };

struct Slot {
    void *target = nullptr;
    Statement *owner = nullptr;
    Kind kind = Kind::Free;
    uint8_t generation = 0;
};

constexpr uint32_t kIndexBits = 24;
constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
constexpr uint32_t kMaxSlots = kIndexMask;  // slot numbers 0 .. 2^24 - 2

struct Registry {
    std::mutex mutex;
    std::vector<Slot> slots;
    std::vector<uint32_t> freeSlots;
    std::unordered_map<const void *, uint32_t> byTarget;  // target -> handle
    size_t live = 0;
};

Registry &TheRegistry() {
    static Registry *registry = new Registry;  // lives for the process
    return *registry;
}

uint32_t MakeHandle(uint32_t index, uint8_t generation) {
    return (static_cast<uint32_t>(generation) << kIndexBits) | (index + 1);
}

uint32_t Register(void *target, Statement *owner, Kind kind) {
    assert(target && owner);
    Registry &r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto found = r.byTarget.find(target);
    if (found != r.byTarget.end()) {
        // One owner per record: its handle is released when that owner ends.
        assert(r.slots[(found->second & kIndexMask) - 1].owner == owner);
        assert(r.slots[(found->second & kIndexMask) - 1].kind == kind);
        return found->second;
    }
    try {
        uint32_t index;
        if (!r.freeSlots.empty()) {
            index = r.freeSlots.back();
            r.freeSlots.pop_back();
        } else {
            if (r.slots.size() >= kMaxSlots) throw std::bad_alloc();
            r.slots.emplace_back();
            index = static_cast<uint32_t>(r.slots.size() - 1);
        }
        Slot &slot = r.slots[index];
        uint32_t handle = MakeHandle(index, slot.generation);
        try {
            r.byTarget.emplace(target, handle);
        } catch (...) {
            r.freeSlots.push_back(index);
            throw;
        }
        slot.target = target;
        slot.owner = owner;
        slot.kind = kind;
        ++r.live;
        return handle;
    } catch (const std::bad_alloc &) {
    }
    RaiseError(MSG_NO_MEMORY);
}

// Handles resolved lately, kept while no handle is released, so that a scan
// resolving the same few tables for every record takes no lock. An entry's
// key is the handle, its kind and the release count it was resolved at; a
// reader takes the target only when it sees the same key before and after
// (the key is cleared while an entry is rewritten, under the mutex).
constexpr uint32_t kResolvedKept = 8;  // a power of two
struct Resolved {
    std::atomic<uint64_t> key{0};
    std::atomic<void *> target{nullptr};
};
Resolved resolved[kResolvedKept];

uint64_t ResolvedKey(uint32_t handle, Kind kind, uint64_t releases) {
    return (releases << 33) | (uint64_t{kind == Kind::Statement} << 32) | handle;
}

void *Resolve(uint32_t handle, Kind kind) {
    uint32_t low = handle & kIndexMask;
    if (low == 0) return nullptr;
    Registry &r = TheRegistry();
    Resolved &entry = resolved[handle % kResolvedKept];
    const uint64_t key = ResolvedKey(handle, kind, detail::handleReleases.load(std::memory_order_acquire));
    if (entry.key.load(std::memory_order_acquire) == key) {
        void *target = entry.target.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (entry.key.load(std::memory_order_relaxed) == key) return target;
    }
    std::lock_guard<std::mutex> lock(r.mutex);
    uint32_t index = low - 1;
    if (index >= r.slots.size()) return nullptr;
    const Slot &slot = r.slots[index];
    if (slot.kind != kind || slot.generation != (handle >> kIndexBits)) return nullptr;
    entry.key.store(0, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    entry.target.store(slot.target, std::memory_order_relaxed);
    entry.key.store(ResolvedKey(handle, kind, detail::handleReleases.load(std::memory_order_relaxed)),
                    std::memory_order_release);
    return slot.target;
}

}  // namespace

uint32_t TableHandle(TableDef *table, Statement *owner) {
    return Register(table, owner, Kind::Table);
}

uint32_t StatementHandle(Statement *statement) {
    return Register(statement, statement, Kind::Statement);
}

TableDef *TableFromHandle(uint32_t handle) {
    return static_cast<TableDef *>(Resolve(handle, Kind::Table));
}

Statement *StatementFromHandle(uint32_t handle) {
    return static_cast<Statement *>(Resolve(handle, Kind::Statement));
}

void ReleaseStatementHandles(Statement *statement) {
    if (!statement) return;
    Registry &r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    detail::handleReleases.fetch_add(1, std::memory_order_release);
    for (uint32_t index = 0; index < r.slots.size(); ++index) {
        Slot &slot = r.slots[index];
        if (slot.kind == Kind::Free || slot.owner != statement) continue;
        r.byTarget.erase(slot.target);
        slot = Slot{nullptr, nullptr, Kind::Free, static_cast<uint8_t>(slot.generation + 1)};
        --r.live;
        // The free list cannot fail to grow here in practice; if it does,
        // the slot is simply not reused.
        try {
            r.freeSlots.push_back(index);
        } catch (...) {
        }
    }
}

size_t LiveHandleCount() {
    Registry &r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.live;
}

Statement *SubqueryOf(const uint8_t *at) {
    if (*at != OP_EXISTS && *at != OP_SUBQUERY && *at != OP_SCALAR_SUBQUERY) return nullptr;
    return StatementFromHandle(ReadRef(at + 1));
}

}  // namespace vx
