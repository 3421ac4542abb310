/*
 * Starts the runtime library in this process and plays a small game through its exported C
 * functions. startGame opens the library, binds the exports, looks up classes, fields and methods
 * by name, and builds the first level; the other calls then work on the GameWorld it returns.
 * Writing energy or colour goes through the runtime's field functions, while the two game methods
 * are called straight at their code addresses. The looked-up metadata is kept for the whole run,
 * and nextLevel replaces only the level's objects and their handles. Nothing here locks the shared
 * GameWorld.
 */
#include "game-world.hpp"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>

namespace emberline::sim {
namespace {

// The runtime's exports the game calls, typed by the runtime's one interface
// list, so that a signature here cannot drift from the library's.
namespace signatures {
// Turns each entry of the list into a function pointer type of the same name, which is why the
// fields below can be declared as signatures::object_new object_new.
#define IL2CPP_API(result, entry, parameters) using entry = result(*) parameters;
#include "il2cpp-api-list.hpp"
#undef IL2CPP_API
} // namespace signatures

struct RuntimeExports {
    signatures::init_utf16 init_utf16 = nullptr;
    signatures::domain_get domain_get = nullptr;
    signatures::domain_get_assemblies domain_get_assemblies = nullptr;
    signatures::assembly_get_image assembly_get_image = nullptr;
    signatures::image_get_name image_get_name = nullptr;
    signatures::class_from_name class_from_name = nullptr;
    signatures::object_new object_new = nullptr;
    signatures::class_get_field_from_name class_get_field_from_name = nullptr;
    signatures::field_get_value field_get_value = nullptr;
    signatures::field_set_value field_set_value = nullptr;
    signatures::class_get_method_from_name class_get_method_from_name = nullptr;
    signatures::gchandle_new gchandle_new = nullptr;
    signatures::gchandle_free gchandle_free = nullptr;
    signatures::gc_collect gc_collect = nullptr;
};

// The cast is unchecked: the symbol gets whatever type the field has, so name and field must
// belong to the same entry. BIND ensures this by making both from one word.
template <typename Function>
bool bindExport(void* library, const char* name, Function& function, std::string& error) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    if (function == nullptr) error = std::string("the runtime has no export '") + name + "'";
    return function != nullptr;
}

bool bindExports(void* library, RuntimeExports& api, std::string& error) {
// BIND(gc_collect) looks up "il2cpp_gc_collect" and stores it in api.gc_collect. The && chain
// stops at the first missing export, so the error names that one and the later fields stay null.
#define BIND(entry) bindExport(library, "il2cpp_" #entry, api.entry, error)
    return BIND(init_utf16) && BIND(domain_get) && BIND(domain_get_assemblies) && BIND(assembly_get_image) &&
           BIND(image_get_name) && BIND(class_from_name) && BIND(object_new) &&
           BIND(class_get_field_from_name) && BIND(field_get_value) && BIND(field_set_value) &&
           BIND(class_get_method_from_name) && BIND(gchandle_new) && BIND(gchandle_free) && BIND(gc_collect);
#undef BIND
}

using EnergyChangeCode = void (*)(Il2CppObject* self, float energy, const MethodInfo* method);
using UpdateCode = void (*)(Il2CppObject* self, const MethodInfo* method);

// A method's compiled code: the first word of its MethodInfo.
void* codeAddress(const MethodInfo* method) { return reinterpret_cast<void*>(method->methodPointer); }

} // namespace

// One level's objects, each held by a strong handle.
struct LevelObjects {
    Il2CppObject* panel = nullptr;
    Il2CppObject* counter = nullptr;
    Il2CppObject* bar = nullptr;
    Il2CppObject* material = nullptr;
    // Filled by createLevel in the order panel, counter, bar, material. nextLevel frees all four
    // before it drops the pointers above.
    uint32_t handles[4] = {};
};

// Only `level` changes after startGame has succeeded; the classes, fields, methods and code
// addresses serve every level.
struct GameWorld {
    RuntimeExports api;
    Il2CppClass* panelClass = nullptr;
    Il2CppClass* counterClass = nullptr;
    Il2CppClass* imageClass = nullptr;
    Il2CppClass* materialClass = nullptr;
    LevelObjects level;
    FieldInfo* panelBar = nullptr;
    FieldInfo* counterEnergy = nullptr;
    FieldInfo* barMaterial = nullptr;
    FieldInfo* barColour = nullptr;
    FieldInfo* barCachedPtr = nullptr;
    FieldInfo* materialCachedPtr = nullptr;
    FieldInfo* panelCachedPtr = nullptr;
    FieldInfo* counterCachedPtr = nullptr;
    const MethodInfo* energyChange = nullptr;
    const MethodInfo* update = nullptr;
    EnergyChangeCode energyChangeCode = nullptr;
    UpdateCode updateCode = nullptr;
};

namespace {

// The name must match exactly, with its ".dll" ending. Returns null when no assembly has it, which
// findClass reports as a missing class.
const Il2CppImage* findImage(const RuntimeExports& api, const char* name) {
    size_t count = 0;
    const Il2CppAssembly** assemblies = api.domain_get_assemblies(api.domain_get(), &count);
    for (size_t i = 0; assemblies != nullptr && i < count; ++i) {
        const Il2CppImage* image = api.assembly_get_image(assemblies[i]);
        const char* imageName = image != nullptr ? api.image_get_name(image) : nullptr;
        if (imageName != nullptr && std::strcmp(imageName, name) == 0) return image;
    }
    return nullptr;
}

// Looks up everything by name, the first missing piece named in `error`.
class Lookup {
public:
    // `error` must be empty at the start: it doubles as the failure flag, and once it holds text
    // every call returns null without asking the runtime. So callers can chain lookups, even on a
    // null class from a failed one, and check `error` once at the end.
    Lookup(const RuntimeExports& api, std::string& error) : api_(api), error_(error) {}

    Il2CppClass* findClass(const char* imageName, const char* namespaze, const char* name) {
        if (!error_.empty()) return nullptr;
        const Il2CppImage* image = findImage(api_, imageName);
        Il2CppClass* klass = image != nullptr ? api_.class_from_name(image, namespaze, name) : nullptr;
        // The dot is written only after a non-empty namespace: "UnityEngine.UI.Image in
        // UnityEngine.UI.dll", but "GameEnergyCounter in Assembly-CSharp.dll".
        if (klass == nullptr)
            error_ = std::string("the runtime has no class ") + namespaze + (*namespaze ? "." : "") + name +
                     " in " + imageName;
        return klass;
    }
    Il2CppObject* create(Il2CppClass* klass) {
        if (!error_.empty()) return nullptr;
        Il2CppObject* object = api_.object_new(klass);
        if (object == nullptr) error_ = "the runtime did not create an object";
        return object;
    }
    FieldInfo* field(Il2CppClass* klass, const char* className, const char* name) {
        if (!error_.empty()) return nullptr;
        FieldInfo* field = api_.class_get_field_from_name(klass, name);
        if (field == nullptr) error_ = std::string("the runtime has no field ") + className + "." + name;
        return field;
    }
    const MethodInfo* method(Il2CppClass* klass, const char* className, const char* name,
                             int parameterCount) {
        if (!error_.empty()) return nullptr;
        const MethodInfo* method = api_.class_get_method_from_name(klass, name, parameterCount);
        // A method without code counts as missing because the game jumps to that address. The
        // result may then be non-null, so `error` decides, not the pointer.
        if (method == nullptr || codeAddress(method) == nullptr)
            error_ = std::string("the runtime has no compiled method ") + className + "." + name;
        return method;
    }

private:
    const RuntimeExports& api_;
    std::string& error_;
};

// The value 1 is only a mark for "alive", with no native object behind it. It is pointer-sized,
// and its address is passed because a value field is copied from memory.
void setEngineObject(const GameWorld& world, Il2CppObject* object, FieldInfo* cachedPtr, bool alive) {
    intptr_t engineObject = alive ? 1 : 0;
    world.api.field_set_value(object, cachedPtr, &engineObject);
}

// Engine objects are alive while their native counterpart exists: a level's
// come to life together and are destroyed together.
void setLevelAlive(const GameWorld& world, bool alive) {
    const LevelObjects& level = world.level;
    setEngineObject(world, level.panel, world.panelCachedPtr, alive);
    setEngineObject(world, level.counter, world.counterCachedPtr, alive);
    setEngineObject(world, level.bar, world.barCachedPtr, alive);
    setEngineObject(world, level.material, world.materialCachedPtr, alive);
}

// Creates a level's panel, bar, material and counter, each alive and held by
// a strong handle, the bar with its material in the panel.
bool createLevel(GameWorld& world, std::string& error) {
    // Needs the classes and fields of `world` already looked up, and an empty `error`. Handles are
    // taken only when all four objects exist, so a failed call leaves none to free.
    const RuntimeExports& api = world.api;
    Lookup lookup(api, error);
    LevelObjects& level = world.level;
    level.panel = lookup.create(world.panelClass);
    level.counter = lookup.create(world.counterClass);
    level.bar = lookup.create(world.imageClass);
    level.material = lookup.create(world.materialClass);
    if (!error.empty()) return false;
    Il2CppObject* objects[] = {level.panel, level.counter, level.bar, level.material};
    // The false asks for a handle that does not pin the object.
    for (size_t i = 0; i < std::size(objects); ++i)
        level.handles[i] = api.gchandle_new(objects[i], false);
    setLevelAlive(world, true);
    // A reference field takes the object itself.
    api.field_set_value(level.bar, world.barMaterial, level.material);
    api.field_set_value(level.panel, world.panelBar, level.bar);
    return true;
}

} // namespace

GameWorld* startGame(const std::string& runtimePath, std::string& error) {
    // RTLD_NOW makes an unresolved function fail here rather than at its first call; RTLD_GLOBAL
    // lets libraries loaded later resolve symbols against the runtime. The library is not closed
    // again.
    void* library = dlopen(runtimePath.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (library == nullptr) {
        const char* reason = dlerror();
        error = "cannot open the runtime '" + runtimePath +
                "': " + (reason != nullptr ? reason : "unknown error");
        return nullptr;
    }
    // Owned here until release() at the end, so each early return frees the world.
    auto world = std::make_unique<GameWorld>();
    RuntimeExports& api = world->api;
    if (!bindExports(library, api, error)) return nullptr;
    // Zero means failure. This must come before the lookups, which start from the runtime's
    // domain.
    if (api.init_utf16(u"IL2CPP Root Domain") == 0) {
        error = "the runtime did not start";
        return nullptr;
    }

    // Text left over from the caller would make Lookup skip everything and the start fail.
    error.clear();
    Lookup lookup(api, error);
    GameWorld& game = *world;
    game.panelClass = lookup.findClass("Assembly-CSharp.dll", "", "GameEnergyUIPanel");
    game.counterClass = lookup.findClass("Assembly-CSharp.dll", "", "GameEnergyCounter");
    game.imageClass = lookup.findClass("UnityEngine.UI.dll", "UnityEngine.UI", "Image");
    game.materialClass = lookup.findClass("UnityEngine.CoreModule.dll", "UnityEngine", "Material");
    game.panelBar = lookup.field(game.panelClass, "GameEnergyUIPanel", "_energyBar");
    game.panelCachedPtr = lookup.field(game.panelClass, "GameEnergyUIPanel", "m_CachedPtr");
    game.counterEnergy = lookup.field(game.counterClass, "GameEnergyCounter", "energy");
    game.counterCachedPtr = lookup.field(game.counterClass, "GameEnergyCounter", "m_CachedPtr");
    game.barMaterial = lookup.field(game.imageClass, "Image", "material");
    game.barColour = lookup.field(game.imageClass, "Image", "m_Color");
    game.barCachedPtr = lookup.field(game.imageClass, "Image", "m_CachedPtr");
    game.materialCachedPtr = lookup.field(game.materialClass, "Material", "m_CachedPtr");
    game.energyChange = lookup.method(game.panelClass, "GameEnergyUIPanel", "HandleGameEnergyDidChange", 1);
    game.update = lookup.method(game.counterClass, "GameEnergyCounter", "Update", 0);
    if (!error.empty()) return nullptr;
    if (!createLevel(game, error)) return nullptr;

    // Read once: code patched in at this address runs on the next call, but a later change of the
    // MethodInfo's pointer is not noticed.
    game.energyChangeCode = reinterpret_cast<EnergyChangeCode>(codeAddress(game.energyChange));
    game.updateCode = reinterpret_cast<UpdateCode>(codeAddress(game.update));
    return world.release();
}

// The counter's field is written first, so code run by the handler already finds the new energy
// there. The value is passed on unchecked.
void changeEnergy(GameWorld& world, float energy) {
    world.api.field_set_value(world.level.counter, world.counterEnergy, &energy);
    world.energyChangeCode(world.level.panel, energy, world.energyChange);
}

void frame(GameWorld& world) { world.updateCode(world.level.counter, world.update); }

// The material's own handle keeps it alive while the field is null, so the same object can be put
// back later.
void setBarMaterial(GameWorld& world, bool present) {
    Il2CppObject* material = present ? world.level.material : nullptr;
    world.api.field_set_value(world.level.bar, world.barMaterial, material);
}

// The managed bar stays held by its handle, so barColour can still read it. The next level brings
// a living one.
void destroyBar(GameWorld& world) { setEngineObject(world, world.level.bar, world.barCachedPtr, false); }

// The order matters: the old objects are marked dead while their pointers are still valid, then
// the handles go, then the pointers, and only then does the collector run.
void nextLevel(GameWorld& world) {
    const RuntimeExports& api = world.api;
    LevelObjects& level = world.level;
    setLevelAlive(world, false);
    for (uint32_t handle : level.handles)
        api.gchandle_free(handle);
    level = {};
    api.gc_collect(0);

    // A fresh, empty string, as Lookup requires. With no level left to play and no result to
    // report through, failure ends the process.
    std::string error;
    if (!createLevel(world, error)) {
        std::fprintf(stderr, "emberline-sim: the next level could not be created: %s\n", error.c_str());
        std::exit(1);
    }
    // `level` refers to world.level, so this is the new bar. The first level's bar gets no such
    // write and starts with the colour its creation gave it.
    float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    api.field_set_value(level.bar, world.barColour, white);
}

// The field is copied out as four floats in the order r, g, b, a.
BarColour barColour(const GameWorld& world) {
    float components[4] = {};
    world.api.field_get_value(world.level.bar, world.barColour, components);
    return BarColour{components[0], components[1], components[2], components[3]};
}

} // namespace emberline::sim
