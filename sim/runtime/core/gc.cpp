// The collector and GC handles.
//
// The heap tracks every object it hands out. A collection marks what is
// reachable from the roots (the targets of strong handles, the static fields
// of every class, and the objects the runtime keeps for itself) and frees the
// rest. Like the device's collector, it scans object memory conservatively:
// any pointer-sized word that holds the start of a tracked object keeps that
// object alive. Native memory (the game's and a mod's own variables) is not
// scanned: native code keeps an object alive only through a strong handle.
//
// Weak handles to a freed object give null from then on. Freed memory is
// overwritten, as a real collector reuses it, and is never handed out again,
// so a pointer kept past a collection reads garbage (its class word is not an
// address) instead of a live object that happens to sit at the same place.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "runtime-internal.hpp"

namespace emberline::sim::runtime {

namespace {

enum class HandleKind : uint8_t { Free, Strong, Weak };

struct Handle {
    Il2CppObject* target;
    HandleKind kind;
};

struct CollectedHeap {
    std::unordered_map<const void*, size_t> live; // object start to its size in bytes
    std::unordered_set<const void*> collected;
    std::vector<Il2CppObject*> pinned;
    std::vector<Handle> handles; // handle h is entry h - 1
};

// Never destroyed: objects may be allocated and handles read during exit.
CollectedHeap& collectedHeap() {
    static CollectedHeap* heap = new CollectedHeap;
    return *heap;
}

// The byte every freed object is overwritten with: a class word made of it is
// not an address on AArch64.
constexpr int kFreedFill = 0xEF;

uint32_t addHandle(Il2CppObject* object, HandleKind kind) {
    collectedHeap().handles.push_back({object, kind});
    return static_cast<uint32_t>(collectedHeap().handles.size());
}

Handle* findHandle(uint32_t handle) {
    std::vector<Handle>& handles = collectedHeap().handles;
    if (handle == 0 || handle > handles.size() || handles[handle - 1].kind == HandleKind::Free)
        return nullptr;
    return &handles[handle - 1];
}

class Marker {
public:
    explicit Marker(const CollectedHeap& heap) : heap_(heap) {}

    void markObject(const void* object) {
        if (object == nullptr || !heap_.live.contains(object) || !marked_.insert(object).second) return;
        pending_.push_back(object);
    }
    // Every aligned word of [start, start + size) that is an object's start.
    void markWords(const void* start, size_t size) {
        auto address = reinterpret_cast<uintptr_t>(start);
        uintptr_t first = (address + sizeof(void*) - 1) & ~(sizeof(void*) - 1);
        for (uintptr_t word = first; word + sizeof(void*) <= address + size; word += sizeof(void*))
            markObject(*reinterpret_cast<const void* const*>(word));
    }
    void markReachable() {
        while (!pending_.empty()) {
            const void* object = pending_.back();
            pending_.pop_back();
            markWords(object, heap_.live.at(object));
        }
    }
    bool marked(const void* object) const { return marked_.contains(object); }

private:
    const CollectedHeap& heap_;
    std::unordered_set<const void*> marked_;
    std::vector<const void*> pending_;
};

} // namespace

uint32_t newGcHandle(Il2CppObject* object) { return addHandle(object, HandleKind::Strong); }

void pinObject(Il2CppObject* object) {
    if (object) collectedHeap().pinned.push_back(object);
}

void trackObject(Il2CppObject* object, size_t size) { collectedHeap().live[object] = size; }

bool isCollected(const void* object) { return collectedHeap().collected.contains(object); }

void checkNotCollected(const void* object, const char* operation) {
    if (isCollected(object))
        fatal(operation, "object %p was freed by the collector; it is used after free", object);
}

size_t collectGarbage() {
    CollectedHeap& heap = collectedHeap();
    Marker marker(heap);
    for (const Handle& handle : heap.handles)
        if (handle.kind == HandleKind::Strong) marker.markObject(handle.target);
    for (Il2CppObject* object : heap.pinned)
        marker.markObject(object);
    for (Il2CppClass* klass : everyClass())
        if (klass->static_fields && klass->static_fields_size)
            marker.markWords(klass->static_fields, klass->static_fields_size);
    marker.markReachable();

    std::vector<const void*> unreachable;
    for (const auto& [object, size] : heap.live)
        if (!marker.marked(object)) unreachable.push_back(object);
    for (Handle& handle : heap.handles)
        if (handle.kind == HandleKind::Weak && handle.target && !marker.marked(handle.target))
            handle.target = nullptr;
    for (const void* object : unreachable) {
        std::memset(const_cast<void*>(object), kFreedFill, heap.live.at(object));
        heap.live.erase(object);
        heap.collected.insert(object);
    }
    return unreachable.size();
}

} // namespace emberline::sim::runtime

using namespace emberline::sim::runtime;

extern "C" {

// A collection of every generation: there is one. Each run is also a check
// point for writes past the end of an array.
void Sim_gc_collect(int) {
    checkArrays("il2cpp_gc_collect");
    if (!Sim_gc_is_disabled()) collectGarbage();
}
int32_t Sim_gc_collect_a_little() {
    checkArrays("il2cpp_gc_collect_a_little");
    return 0;
}

uint32_t Sim_gchandle_new(Il2CppObject* obj, bool) { return addHandle(obj, HandleKind::Strong); }
uint32_t Sim_gchandle_new_weakref(Il2CppObject* obj, bool) { return addHandle(obj, HandleKind::Weak); }

Il2CppObject* Sim_gchandle_get_target(uint32_t gchandle) {
    Handle* handle = findHandle(gchandle);
    return handle ? handle->target : nullptr;
}

void Sim_gchandle_free(uint32_t gchandle) {
    if (Handle* handle = findHandle(gchandle)) *handle = {nullptr, HandleKind::Free};
}

} // extern "C"
