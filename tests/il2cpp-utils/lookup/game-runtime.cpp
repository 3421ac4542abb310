/*
 * Brings the test's runtime up in two steps, opening it in SetUp and binding the function table in
 * bind, and clears the log after each so that a test reads only its own lines. The static lookups
 * then walk the domain's assemblies through that table, so they need bind to have run.
 */
#include "game-runtime.hpp"

namespace emberline::testing {

void GameRuntime::SetUp() {
    ASSERT_TRUE(device_.openRuntime(true)) << device_.error();
    clearLog();
}

void GameRuntime::bind() {
    ASSERT_TRUE(il2cpp_functions::EnsureBound("test"));
    clearLog();
}

const Il2CppImage* GameRuntime::imageNamed(const char* name) {
    size_t count = 0;
    const Il2CppAssembly** assemblies =
        il2cpp_functions::domain_get_assemblies(il2cpp_functions::domain_get(), &count);
    for (size_t i = 0; i < count; ++i) {
        const Il2CppImage* image = il2cpp_functions::assembly_get_image(assemblies[i]);
        // The std::string makes this compare characters, not addresses. Names carry their
        // extension, as in "UnityEngine.UI.dll".
        if (std::string(il2cpp_functions::image_get_name(image)) == name) return image;
    }
    return nullptr;
}

Il2CppClass* GameRuntime::classNamed(const char* namespaze, const char* name) {
    size_t count = 0;
    const Il2CppAssembly** assemblies =
        il2cpp_functions::domain_get_assemblies(il2cpp_functions::domain_get(), &count);
    // The first assembly in domain order wins when two declare the same class.
    for (size_t i = 0; i < count; ++i)
        if (Il2CppClass* klass = il2cpp_functions::class_from_name(
                il2cpp_functions::assembly_get_image(assemblies[i]), namespaze, name))
            return klass;
    ADD_FAILURE() << "no class " << namespaze << "." << name;
    return nullptr;
}

Il2CppObject* GameRuntime::newObject(Il2CppClass* klass) { return il2cpp_functions::object_new(klass); }

Il2CppObject* GameRuntime::liveObject(Il2CppClass* klass) {
    Il2CppObject* object = newObject(klass);
    intptr_t engineObject = 0x1234;
    // The field's value is handed over by address, so the local only has to outlive this call.
    il2cpp_functions::field_set_value(
        object, il2cpp_functions::class_get_field_from_name(klass, "m_CachedPtr"), &engineObject);
    return object;
}

const MethodInfo* GameRuntime::methodNamed(Il2CppClass* klass, const char* name, int count) {
    const MethodInfo* method = il2cpp_functions::class_get_method_from_name(klass, name, count);
    // EXPECT lets the test run on, so a caller can still receive null.
    EXPECT_NE(method, nullptr) << name;
    return method;
}

std::vector<std::string> GameRuntime::errorTexts(int minimumPriority) {
    std::vector<std::string> texts;
    for (const LogLine& line : logLines())
        if (line.priority >= minimumPriority) texts.push_back(line.text);
    return texts;
}

} // namespace emberline::testing
