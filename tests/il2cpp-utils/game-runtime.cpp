/*
 * Gives a test its own copy of the runtime library under a fresh temporary device root, loaded
 * into the test process. SetUp makes the directory, names it in an environment variable, copies
 * the library to its device path, opens it and starts it; bind then binds il2cpp_functions. The
 * lookup and object helpers call through il2cpp_functions, so they need bind first, while
 * errorTexts only filters the captured log. TearDown deletes the directory tree.
 */
#include "game-runtime.hpp"

#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>

#include "device-paths.hpp"

namespace emberline::testing {

void GameRuntime::SetUp() {
    namespace fs = std::filesystem;
    // mkdtemp replaces the six X characters in place, so the string must be writable and root_ is
    // taken from it only afterwards.
    std::string pattern = (fs::temp_directory_path() / "emberline-utils-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    setenv(device::kDeviceRootVariable, root_.c_str(), 1);
    fs::path target = device::path(device::kRuntimeLibraryPath);
    fs::create_directories(target.parent_path());
    fs::copy_file(EMBERLINE_TEST_RUNTIME, target);
    // RTLD_NOW makes an unresolved symbol fail here, not at a later call.
    void* runtime = dlopen(target.c_str(), RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(runtime, nullptr) << dlerror();
    auto start = reinterpret_cast<int (*)(const Il2CppChar*)>(dlsym(runtime, "il2cpp_init_utf16"));
    ASSERT_NE(start, nullptr);
    ASSERT_EQ(start(u"IL2CPP Root Domain"), 1);
    clearLog();
}

void GameRuntime::TearDown() {
    // With an error_code, a failed removal does not throw out of TearDown.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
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
        if (std::string(il2cpp_functions::image_get_name(image)) == name) return image;
    }
    return nullptr;
}

Il2CppClass* GameRuntime::classNamed(const char* namespaze, const char* name) {
    size_t count = 0;
    const Il2CppAssembly** assemblies =
        il2cpp_functions::domain_get_assemblies(il2cpp_functions::domain_get(), &count);
    // The first assembly that has the class wins.
    for (size_t i = 0; i < count; ++i)
        if (Il2CppClass* klass = il2cpp_functions::class_from_name(
                il2cpp_functions::assembly_get_image(assemblies[i]), namespaze, name))
            return klass;
    ADD_FAILURE() << "no class " << namespaze << "." << name;
    return nullptr;
}

Il2CppObject* GameRuntime::newObject(Il2CppClass* klass) { return il2cpp_functions::object_new(klass); }

// The nonzero m_CachedPtr makes the object count as alive: the invocation tests write 0 there and
// set_color throws MissingReferenceException.
Il2CppObject* GameRuntime::liveObject(Il2CppClass* klass) {
    Il2CppObject* object = newObject(klass);
    intptr_t engineObject = 0x1234;
    il2cpp_functions::field_set_value(
        object, il2cpp_functions::class_get_field_from_name(klass, "m_CachedPtr"), &engineObject);
    return object;
}

const MethodInfo* GameRuntime::methodNamed(Il2CppClass* klass, const char* name, int count) {
    const MethodInfo* method = il2cpp_functions::class_get_method_from_name(klass, name, count);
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
