// Type names read from the runtime's own std::string, over both layouts the
// stand-in returns (libc++'s by default, the GNU library's reference-counted
// one pointer in a variant): a short name, kept inside a libc++ string, and
// a long one, from Type_GetName directly and in a class dump.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bound-runtime.hpp"
#include "il2cpp-functions/runtime-cxx-library.hpp"
#include "il2cpp-utils.hpp"
#include "il2cpp-utils/class-dumps.hpp"

namespace emberline::testing {
namespace {

using emberline::binding::CxxStringLayout;

struct Representation {
    const char* runtime;
    CxxStringLayout layout;
};

class RuntimeTypeNameStrings : public BoundRuntime, public ::testing::WithParamInterface<Representation> {
protected:
    std::string runtimeTarget() const override { return GetParam().runtime; }
};

TEST_P(RuntimeTypeNameStrings, TypeGetNameReadsShortAndLongNames) {
    EXPECT_EQ(il2cpp_functions::RuntimeCxx().stringLayout, GetParam().layout);
    struct Case {
        Il2CppClass* klass;
        Il2CppTypeNameFormat format;
        std::string expected;
    };
    const Case cases[] = {
        {classNamed(game(), "Inventory", "Item9"), IL2CPP_TYPE_NAME_FORMAT_REFLECTION, "Inventory.Item9"},
        {classNamed(game(), "", "GameEnergyUIPanel"), IL2CPP_TYPE_NAME_FORMAT_IL, "GameEnergyUIPanel"},
        // 22 characters: the longest that a libc++ string holds inside.
        {classNamed(image("UnityEngine.UI.dll"), "UnityEngine.UI", "Graphic"), IL2CPP_TYPE_NAME_FORMAT_IL,
         "UnityEngine.UI.Graphic"},
        {classNamed(corlib(), "System", "ExecutionEngineException"), IL2CPP_TYPE_NAME_FORMAT_REFLECTION,
         "System.ExecutionEngineException"},
        {classNamed(game(), "Levels", "Outer/Inner"), IL2CPP_TYPE_NAME_FORMAT_ASSEMBLY_QUALIFIED,
         "Levels.Outer+Inner, Assembly-CSharp, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null"},
    };
    std::vector<const char*> texts;
    for (const Case& c : cases) {
        const char* name =
            il2cpp_functions::Type_GetName(il2cpp_functions::class_get_type(c.klass), c.format);
        ASSERT_NE(name, nullptr) << c.expected;
        EXPECT_EQ(std::string(name), c.expected);
        texts.push_back(name);
    }
    // Each text stays valid: none was overwritten by a later call.
    for (size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(std::string(texts[i]), cases[i].expected);
    for (const LogLine& line : logLines())
        EXPECT_LT(line.priority, ANDROID_LOG_WARN) << line.text;
}

TEST_P(RuntimeTypeNameStrings, ClassDumpsShowTheReflectionNames) {
    for (auto [klass, expected] : {std::pair{classNamed(game(), "Inventory", "Item9"), "Inventory.Item9"},
                                   std::pair{classNamed(corlib(), "System", "ExecutionEngineException"),
                                             "System.ExecutionEngineException"}}) {
        clearLog();
        il2cpp_utils::LogClass(klass, false);
        EXPECT_TRUE(logContains(std::string("Type reflection name: ") + expected)) << expected;
    }
}

// A runtime whose C++ library does not show: its string is not read, with
// one error line for each name asked for, and the dump says "(null)".
class HiddenRuntimeLibrary : public BoundRuntime {
protected:
    std::string runtimeTarget() const override { return "il2cpp-hidden-cxx-library"; }
};

TEST_F(HiddenRuntimeLibrary, TypeNamesAreRefusedWithOneLine) {
    EXPECT_EQ(il2cpp_functions::RuntimeCxx().stringLayout, CxxStringLayout::Unknown);
    Il2CppClass* item = classNamed(game(), "Inventory", "Item9");
    EXPECT_EQ(il2cpp_functions::Type_GetName(il2cpp_functions::class_get_type(item),
                                             IL2CPP_TYPE_NAME_FORMAT_REFLECTION),
              nullptr);
    ASSERT_EQ(logLines().size(), 1u);
    EXPECT_EQ(logLines()[0].priority, ANDROID_LOG_ERROR);
    EXPECT_EQ(logLines()[0].text,
              "il2cpp_functions: Type_GetName: the runtime's C++ library is not one whose "
              "std::string is known (libc++, libstdc++); its type names are not read");
    clearLog();
    il2cpp_utils::LogClass(item, false);
    EXPECT_TRUE(logContains("Type reflection name: (null)"));
}

INSTANTIATE_TEST_SUITE_P(Layouts, RuntimeTypeNameStrings,
                         ::testing::Values(Representation{"il2cpp", CxxStringLayout::Libcxx},
                                           Representation{"il2cpp-one-pointer-string",
                                                          CxxStringLayout::GnuOnePointer}),
                         [](const auto& info) { return info.index == 0 ? "libcxx" : "gnuOnePointer"; });

} // namespace
} // namespace emberline::testing
