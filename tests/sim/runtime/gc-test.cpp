// The collector and GC handles: what survives a collection and what it frees.

#include <gtest/gtest.h>

#include <cstring>

#include "managed-structs.hpp"
#include "runtime-fixture.hpp"

namespace emberline::sim::testing {
namespace {

// The lookups fetch a class by image, namespace and name when called, and the tests make objects
// of those classes and then force collections with Sim_gc_collect(0).
class SimRuntimeCollector : public StartedRuntime {
protected:
    Il2CppClass* imageClass() { return classNamed(ui(), "UnityEngine.UI", "Image"); }
    Il2CppClass* materialClass() { return classNamed(coreModule(), "UnityEngine", "Material"); }
    Il2CppClass* panelClass() { return classNamed(game(), "", "GameEnergyUIPanel"); }
};

// A C++ local does not keep an object alive here: loose is still held in a variable when it is
// freed, while bar and material survive because the collector reaches them through the fields of
// panel.
TEST_F(SimRuntimeCollector, FreesWhatNothingManagedRefersTo) {
    Il2CppObject* panel = liveObject(panelClass());
    Il2CppObject* bar = liveObject(imageClass());
    Il2CppObject* material = liveObject(materialClass());
    Il2CppObject* loose = liveObject(imageClass());
    // panel -> bar -> material, the panel held by a strong handle.
    Sim_field_set_value(bar, field(imageClass(), "material"), material);
    Sim_field_set_value(panel, field(panelClass(), "_energyBar"), bar);
    uint32_t strong = Sim_gchandle_new(panel, false);
    uint32_t weakToBar = Sim_gchandle_new_weakref(bar, false);
    uint32_t weakToLoose = Sim_gchandle_new_weakref(loose, false);
    ASSERT_NE(strong, 0u);
    // Read before collecting, so that the null further down is the work of the collection and not
    // of a handle that never had a target.
    EXPECT_EQ(Sim_gchandle_get_target(weakToLoose), loose);

    Sim_gc_collect(0);
    EXPECT_EQ(Sim_gchandle_get_target(strong), panel);
    EXPECT_EQ(Sim_gchandle_get_target(weakToBar), bar);
    EXPECT_EQ(Sim_gchandle_get_target(weakToLoose), nullptr);
    EXPECT_FALSE(runtime::isCollected(panel) || runtime::isCollected(bar) || runtime::isCollected(material));
    EXPECT_TRUE(runtime::isCollected(loose));
    // Overwritten, as reused memory is: the class word is no longer a class.
    EXPECT_NE(loose->klass, imageClass());

    // Released, the whole chain goes.
    Sim_gchandle_free(strong);
    // Freeing the handle clears its target at once, but panel itself goes with the next
    // collection.
    EXPECT_EQ(Sim_gchandle_get_target(strong), nullptr);
    Sim_gc_collect(0);
    // This weak handle was never freed; it reads null because its target was collected.
    EXPECT_EQ(Sim_gchandle_get_target(weakToBar), nullptr);
    EXPECT_TRUE(runtime::isCollected(panel) && runtime::isCollected(bar) && runtime::isCollected(material));
}

TEST_F(SimRuntimeCollector, KeepsStaticsTheRuntimesOwnObjectsAndEverythingWhileDisabled) {
    Il2CppClass* session = classNamed(game(), "", "GameSession");
    // The initialiser has to run before the static is read, since the test needs a title object to
    // follow through the collections.
    Sim_runtime_class_init(session);
    Il2CppObject* title = nullptr;
    Sim_field_static_get_value(field(session, "title"), &title);
    ASSERT_NE(title, nullptr);
    Il2CppObject* typeObject = Sim_type_get_object(&imageClass()->byval_arg);
    Il2CppString* interned = Sim_string_intern(Sim_string_new("kept"));
    // With no handle and no field pointing to it, this object is the control: it outlives the
    // collection made while disabled and goes in the one after enabling.
    Il2CppObject* loose = Sim_object_new(imageClass());

    Sim_gc_disable();
    Sim_gc_collect(0);
    EXPECT_FALSE(runtime::isCollected(loose));
    Sim_gc_enable();
    Sim_gc_collect(0);
    EXPECT_TRUE(runtime::isCollected(loose));
    EXPECT_FALSE(runtime::isCollected(title));
    EXPECT_EQ(text(title), "Emberline");
    EXPECT_FALSE(runtime::isCollected(typeObject));
    EXPECT_EQ(Sim_type_get_object(&imageClass()->byval_arg), typeObject);
    // The lookup goes by content: a new string with the same text must lead back to the object
    // interned before the collections.
    EXPECT_EQ(Sim_string_is_interned(Sim_string_new("kept")), interned);
    EXPECT_EQ(text(&interned->object), "kept");
}

TEST_F(SimRuntimeCollector, FreedHandlesAndUnknownHandlesGiveNothing) {
    Il2CppObject* object = Sim_object_new(imageClass());
    uint32_t handle = Sim_gchandle_new_weakref(object, false);
    Sim_gchandle_free(handle);
    Sim_gchandle_free(handle); // twice is harmless
    EXPECT_EQ(Sim_gchandle_get_target(handle), nullptr);
    EXPECT_EQ(Sim_gchandle_get_target(0), nullptr);
    // A number this test was never given, unlike the freed handle and zero above.
    EXPECT_EQ(Sim_gchandle_get_target(handle + 1000), nullptr);
}

TEST_F(SimRuntimeCollector, AClassOfAFreedObjectEndsTheProcessWithALine) {
    Il2CppObject* object = Sim_object_new(imageClass());
    Sim_gc_collect(0);
    // The call runs in a child process, so the death and its message are checked while this
    // process goes on.
    EXPECT_DEATH(Sim_object_get_class(object),
                 "il2cpp_object_get_class: object 0x[0-9a-f]+ was freed by the collector");
}

} // namespace
} // namespace emberline::sim::testing
