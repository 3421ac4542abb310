#pragma once
// A started simulated runtime, reached through its C++ core as the runtime's
// own assembly reaches it. Each test runs in a process of its own, so every
// test starts from a runtime that nothing has touched yet.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstring>
#include <string>

#include "runtime-internal.hpp"
#include "sim-runtime.hpp"

namespace emberline::sim::testing {

// Death tests fork without exec (the tests run under an emulator that a
// re-executed child would not have), and the dying children leave no core.
inline void prepareDeathTests() {
    GTEST_FLAG_SET(death_test_style, "fast");
    rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

// A death test's pattern that matches `text` as it stands.
inline std::string literally(const std::string& text) {
    std::string pattern;
    for (char c : text) {
        if (std::strchr(".[]()*+?{}|^$\\", c)) pattern += '\\';
        pattern += c;
    }
    return pattern;
}

class StartedRuntime : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(Sim_init_utf16(u"IL2CPP Root Domain"), 1); }

    static const Il2CppImage* image(size_t index) {
        size_t count = 0;
        const Il2CppAssembly** assemblies = Sim_domain_get_assemblies(Sim_domain_get(), &count);
        return index < count ? Sim_assembly_get_image(assemblies[index]) : nullptr;
    }
    static const Il2CppImage* corlib() { return image(0); }
    static const Il2CppImage* coreModule() { return image(1); }
    static const Il2CppImage* ui() { return image(2); }
    static const Il2CppImage* game() { return image(3); }

    // A class that must exist.
    static Il2CppClass* classNamed(const Il2CppImage* in, const char* namespaze, const char* name) {
        Il2CppClass* klass = Sim_class_from_name(in, namespaze, name);
        EXPECT_NE(klass, nullptr) << namespaze << "." << name;
        return klass;
    }

    static const MethodInfo* method(Il2CppClass* klass, const char* name, int count) {
        const MethodInfo* found = Sim_class_get_method_from_name(klass, name, count);
        EXPECT_NE(found, nullptr) << name << "/" << count;
        return found;
    }

    static FieldInfo* field(Il2CppClass* klass, const char* name) {
        FieldInfo* found = Sim_class_get_field_from_name(klass, name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    static std::string text(Il2CppObject* string) {
        return runtime::stringToUtf8(reinterpret_cast<Il2CppString*>(string));
    }

    // The text il2cpp_format_exception writes into a buffer of `size` bytes,
    // up to its terminating zero or the buffer's end.
    static std::string formatted(Il2CppException* exception, int size = 4096) {
        std::string buffer(static_cast<size_t>(size), '#');
        Sim_format_exception(exception, buffer.data(), size);
        return buffer.substr(0, buffer.find('\0'));
    }

    // List<int>: the generic instance whose class the registration holds built
    // from start-up.
    static Il2CppClass* builtListOfInt() {
        for (int32_t i = 0; i < s_Il2CppMetadataRegistration->genericClassesCount; ++i)
            if (Il2CppClass* klass = s_Il2CppMetadataRegistration->genericClasses[i]->cached_class;
                klass && std::string(klass->name) == "List`1")
                return klass;
        return nullptr;
    }

    // An engine object: m_CachedPtr set, as the engine does when it creates one.
    static Il2CppObject* liveObject(Il2CppClass* klass) {
        Il2CppObject* object = Sim_object_new(klass);
        intptr_t engineObject = 0x1234;
        Sim_field_set_value(object, field(klass, "m_CachedPtr"), &engineObject);
        return object;
    }
};

} // namespace emberline::sim::testing
