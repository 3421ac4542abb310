// What RunMethod by method reads of its arguments before the runtime gets
// them, over a table whose invoke is the test's own (no runtime needed): a
// byref parameter's argument is the address of the caller's variable, which
// may be smaller than an object's header, so nothing of it is read.

#include <android/log.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "il2cpp-utils.hpp"

namespace emberline::testing {
namespace {

using il2cpp_utils::RunMethod;

// The invoke writes 7 through the first argument, as a method with an out
// int parameter does.
Il2CppObject* writeSeven(const MethodInfo*, void*, void** params, Il2CppException** exception) {
    *static_cast<int32_t*>(params[0]) = 7;
    *exception = nullptr;
    return nullptr;
}
bool anyClassIsAssignable(Il2CppClass*, Il2CppClass*) { return true; }

// The table bound, with the invoke and the class check the test's own; all
// as it was afterwards.
class InvokeArguments : public ::testing::Test {
protected:
    void SetUp() override {
        savedInvoke_ = il2cpp_functions::runtime_invoke;
        savedAssignable_ = il2cpp_functions::class_is_assignable_from;
        il2cpp_functions::runtime_invoke = &writeSeven;
        il2cpp_functions::class_is_assignable_from = &anyClassIsAssignable;
        std::atomic_ref<bool>(il2cpp_functions::initialized).store(true, std::memory_order_release);
    }
    void TearDown() override {
        std::atomic_ref<bool>(il2cpp_functions::initialized).store(false, std::memory_order_release);
        il2cpp_functions::runtime_invoke = savedInvoke_;
        il2cpp_functions::class_is_assignable_from = savedAssignable_;
    }
    decltype(il2cpp_functions::runtime_invoke) savedInvoke_ = nullptr;
    decltype(il2cpp_functions::class_is_assignable_from) savedAssignable_ = nullptr;
};

// `out int` of a static method called on its class, `ref int` of an instance
// method: the argument is a 4-byte int, passed as its address (under the
// sanitizers, a read of an object header there is an overflow).
TEST_F(InvokeArguments, AByrefParametersArgumentIsPassedUnread) {
    Il2CppType intByReference{};
    intByReference.type = IL2CPP_TYPE_I4;
    intByReference.byref = 1;
    const ParameterInfo parameter{"value", 0, 0, &intByReference};
    Il2CppClass owner{};
    Il2CppObject instance{};
    instance.klass = &owner;
    struct Case {
        const char* what;
        uint16_t flags;
        std::function<bool(const MethodInfo*, int32_t*)> call;
    };
    const Case cases[] = {
        {"out int, a static method on its class", METHOD_ATTRIBUTE_STATIC,
         [&](const MethodInfo* method, int32_t* value) {
             Il2CppObject* result = nullptr;
             return RunMethod(&result, &owner, method, value);
         }},
        {"ref int, an instance method", 0,
         [&](const MethodInfo* method, int32_t* value) {
             Il2CppObject* result = nullptr;
             return RunMethod(&result, &instance, method, value);
         }},
    };
    for (const Case& c : cases) {
        MethodInfo method{};
        method.name = "TryPick";
        method.klass = &owner;
        method.parameters = &parameter;
        method.parameters_count = 1;
        method.flags = c.flags;
        int32_t value = 0;
        EXPECT_TRUE(c.call(&method, &value)) << c.what;
        EXPECT_EQ(value, 7) << c.what;
    }
}

} // namespace
} // namespace emberline::testing
