// The caches under many threads: eight threads make first lookups of the same
// keys at the same moment, round after round (classes, methods by count and by
// types, fields, type names, a call site's answers, the generic instances),
// while the game's thread sets the bar's colour through the same caches on
// every frame.
//
// The runtime's side is made ready first (its classes are built on first
// use), so that what runs at once is the framework's own lookups.

#include <atomic>
#include <barrier>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "game-runtime.hpp"
#include "il2cpp-utils.hpp"
#include "test-colour.hpp"

namespace emberline::testing {
namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 24;
constexpr int kGroupsPerRound = 12;

// What the lookups of one generated group must give, as the runtime itself
// answers.
struct Group {
    std::string namespaze, unit, state;
    Il2CppClass* unitClass = nullptr;
    Il2CppClass* stateClass = nullptr;
    const MethodInfo* getId = nullptr;
    const MethodInfo* setLabel = nullptr;
    const MethodInfo* combine = nullptr;
    FieldInfo* label = nullptr;
    FieldInfo* phase = nullptr;
};

// Builds the class's member tables in the runtime, as the game's use would have.
void warm(Il2CppClass* klass) {
    void* iterator = nullptr;
    while (il2cpp_functions::class_get_methods(klass, &iterator)) {
    }
    iterator = nullptr;
    while (il2cpp_functions::class_get_fields(klass, &iterator)) {
    }
    il2cpp_functions::class_get_type(klass);
}

class Threads : public GameRuntime {
protected:
    Threads() : GameRuntime("il2cpp-medium") {}
    void SetUp() override {
        GameRuntime::SetUp();
        bind();
    }
    static Group groupOf(int k) {
        Group g;
        g.namespaze = "Generated.Zone" + std::to_string(k % 40) + (k % 3 == 0 ? ".Systems" : "");
        g.unit = "Unit" + std::to_string(k);
        g.state = g.unit + "/State";
        g.unitClass = classNamed(g.namespaze.c_str(), g.unit.c_str());
        g.stateClass = classNamed(g.namespaze.c_str(), g.state.c_str());
        if (g.unitClass == nullptr || g.stateClass == nullptr) return g;
        warm(g.unitClass);
        warm(g.stateClass);
        g.getId = il2cpp_functions::class_get_method_from_name(g.unitClass, "GetId", 0);
        g.setLabel = il2cpp_functions::class_get_method_from_name(g.unitClass, "SetLabel", 1);
        g.combine = il2cpp_functions::class_get_method_from_name(g.unitClass, "Combine", 2);
        g.label = il2cpp_functions::class_get_field_from_name(g.unitClass, "label");
        g.phase = il2cpp_functions::class_get_field_from_name(g.stateClass, "phase");
        return g;
    }
};

TEST_F(Threads, FirstLookupsOfTheSameKeysAtOnceWhileTheGamePlays) {
    std::vector<Group> groups;
    for (int k = 0; k < kRounds * kGroupsPerRound; ++k) {
        groups.push_back(groupOf(k));
        ASSERT_NE(groups.back().combine, nullptr) << groups.back().unit;
        ASSERT_NE(groups.back().phase, nullptr) << groups.back().state;
    }
    const Il2CppType* stringType = il2cpp_functions::class_get_type(il2cpp_functions::defaults->string_class);
    const Il2CppType* intType = il2cpp_functions::class_get_type(il2cpp_functions::defaults->int32_class);
    Il2CppClass* imageClass = classNamed("UnityEngine.UI", "Image");
    Il2CppClass* materialClass = classNamed("UnityEngine", "Material");
    Il2CppClass* counterClass = classNamed("", "GameEnergyCounter");
    for (Il2CppClass* klass : {imageClass, materialClass, counterClass, classNamed("UnityEngine", "Color")})
        warm(klass);
    Il2CppObject* bar = il2cpp_functions::object_new(imageClass);
    Il2CppObject* material = il2cpp_functions::object_new(materialClass);
    intptr_t alive = 1;
    il2cpp_functions::field_set_value(
        bar, il2cpp_functions::class_get_field_from_name(imageClass, "m_CachedPtr"), &alive);
    il2cpp_functions::field_set_value(
        material, il2cpp_functions::class_get_field_from_name(materialClass, "m_CachedPtr"), &alive);
    il2cpp_functions::field_set_value(
        bar, il2cpp_functions::class_get_field_from_name(imageClass, "material"), material);

    // The runtime builds a generic instance's class, and its definition's, on
    // first use too.
    const Il2CppMetadataRegistration* registration = *il2cpp_functions::s_Il2CppMetadataRegistrationPtr;
    for (int32_t i = 0; i < registration->genericClassesCount; ++i) {
        Il2CppGenericClass* generic = registration->genericClasses[i];
        if (generic == nullptr || generic->typeDefinitionIndex == -1) continue;
        il2cpp_functions::GenericClass_GetClass(generic);
        il2cpp_functions::MetadataCache_GetTypeInfoFromTypeDefinitionIndex(generic->typeDefinitionIndex);
    }

    std::atomic<int> wrong{0};
    std::atomic<bool> lookupsDone{false};
    std::atomic<long> frames{0};
    // The game: a frame sets the bar's colour and reads its material by name,
    // as the mod's hooks do.
    std::thread game([&] {
        TestColour colour{0.0f, 0.5f, 1.0f, 1.0f};
        while (!lookupsDone.load() || frames.load() < 10) {
            void* result = nullptr;
            Il2CppObject* read = nullptr;
            if (!il2cpp_utils::RunMethod(&result, bar, "set_color", colour) ||
                !il2cpp_utils::GetFieldValue(&read, bar, "material") || read != material ||
                il2cpp_utils::FindMethodUnsafe("", "GameEnergyCounter", "Update", 0) == nullptr)
                ++wrong;
            ++frames;
        }
    });

    std::barrier roundStart(kThreads);
    std::vector<std::thread> lookups;
    for (int t = 0; t < kThreads; ++t) {
        lookups.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                roundStart.arrive_and_wait();
                // Every thread asks every key of the round, each starting
                // from another group, so first lookups of a key collide.
                for (int i = 0; i < kGroupsPerRound; ++i) {
                    const Group& g = groups[round * kGroupsPerRound + (i + t * 5) % kGroupsPerRound];
                    const Il2CppType* argTypes[] = {il2cpp_functions::class_get_type(g.unitClass), intType};
                    bool right =
                        il2cpp_utils::GetClassFromName(g.namespaze, g.unit) == g.unitClass &&
                        il2cpp_utils::GetClassFromName(g.namespaze, g.state) == g.stateClass &&
                        il2cpp_utils::FindMethodUnsafe(g.unitClass, "GetId", 0) == g.getId &&
                        il2cpp_utils::FindMethod(g.unitClass, "SetLabel", std::span(&stringType, 1)) ==
                            g.setLabel &&
                        il2cpp_utils::FindMethod(g.unitClass, "Combine", std::span(argTypes)) == g.combine &&
                        il2cpp_utils::FindField(g.unitClass, "label") == g.label &&
                        il2cpp_utils::FindField(g.stateClass, "phase") == g.phase &&
                        std::string_view(il2cpp_utils::TypeGetSimpleName(intType)) == "int";
                    if (!right) ++wrong;
                }
                // One call site's first answers (of a method that allocates
                // nothing: the stand-in's heap serves one thread at a time),
                // and the generic instances.
                void* none = nullptr;
                if (!il2cpp_utils::RunMethod(&none, bar, "set_fillAmount", 0.5f)) ++wrong;
                if (t % 4 == 0) {
                    il2cpp_utils::BuildGenericsMap();
                    std::lock_guard lock(il2cpp_utils::genericsMapMutex);
                    if (il2cpp_utils::genericsMap.empty()) ++wrong;
                }
            }
        });
    }
    for (std::thread& thread : lookups)
        thread.join();
    lookupsDone = true;
    game.join();

    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GE(frames.load(), 10);
    std::vector<std::string> errors;
    for (const LogLine& line : logLines())
        if (line.priority >= ANDROID_LOG_WARN) errors.push_back(line.text);
    EXPECT_EQ(errors, std::vector<std::string>{});
}

} // namespace
} // namespace emberline::testing
