// Without a runtime library at its device path the table stays unbound: every
// helper says so in one line and gives its empty result. And the caches' keys,
// which need no runtime.

#include <android/log.h>
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "il2cpp-utils.hpp"
#include "il2cpp-utils/caches.hpp"
#include "log-capture.hpp"
#include "simulated-device.hpp"

namespace emberline::testing {
namespace {

namespace caches = il2cpp_utils::caches;

struct Colour {
    float r, g, b, a;
};

// A device without the runtime library.
class UnboundTable : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(device_.error(), ""); }
    SimulatedDevice device_{""};
};

} // namespace
} // namespace emberline::testing

template <>
struct il2cpp_utils::RuntimeClassName<emberline::testing::Colour> {
    static constexpr std::string_view namespaze = "UnityEngine";
    static constexpr std::string_view name = "Color";
};

namespace emberline::testing {
namespace {

TEST_F(UnboundTable, EveryHelperSaysSoOnceAndGivesItsEmptyResult) {
    // Records the helpers are handed but never read while the table is unbound.
    int placeholder[64] = {};
    auto* klass = reinterpret_cast<Il2CppClass*>(placeholder);
    auto* object = reinterpret_cast<Il2CppObject*>(placeholder);
    auto* type = reinterpret_cast<const Il2CppType*>(placeholder);
    auto* method = reinterpret_cast<const MethodInfo*>(placeholder);
    auto* field = reinterpret_cast<FieldInfo*>(placeholder);
    const std::vector<const Il2CppType*> types{type};
    Colour colour{1, 1, 1, 1};
    int value = 0;
    struct Case {
        const char* function;
        std::function<bool()> givesEmpty;
    };
    const Case cases[] = {
        {"TypeGetSimpleName", [&] { return il2cpp_utils::TypeGetSimpleName(type) == nullptr; }},
        {"ClassStandardName", [&] { return il2cpp_utils::ClassStandardName(klass, true).empty(); }},
        {"IsConvertible", [&] { return !il2cpp_utils::IsConvertible(type, type); }},
        {"ParameterMatch", [&] { return !il2cpp_utils::ParameterMatch(method, types.data(), 1); }},
        {"ClassVecToTypes", [&] { return il2cpp_utils::ClassVecToTypes({klass}).empty(); }},
        {"LogMethods", [&] { return il2cpp_utils::LogMethods(klass, true), true; }},
        {"LogFields", [&] { return il2cpp_utils::LogFields(klass, true), true; }},
        {"GetClassFromName",
         [&] { return il2cpp_utils::GetClassFromName("UnityEngine", "Color") == nullptr; }},
        {"FindMethodUnsafe",
         [&] { return il2cpp_utils::FindMethodUnsafe("", "GameEnergyCounter", "Update", 0) == nullptr; }},
        {"FindMethod", [&] { return il2cpp_utils::FindMethod(klass, "set_color", types) == nullptr; }},
        {"FindField", [&] { return il2cpp_utils::FindField(klass, "material") == nullptr; }},
        {"GetFieldValue", [&] { return il2cpp_utils::GetFieldValue(object, "material") == nullptr; }},
        {"GetFieldValue",
         [&] { return !il2cpp_utils::GetFieldValue(&value, object, "material") && value == 0; }},
        {"SetFieldValue", [&] { return !il2cpp_utils::SetFieldValue(object, field, &value); }},
        {"RunMethod",
         [&] {
             void* result = &value;
             return !il2cpp_utils::RunMethod(&result, object, "set_color", colour) && result == &value;
         }},
        {"RunMethod",
         [&] { return !il2cpp_utils::RunMethod(static_cast<void**>(nullptr), object, method, colour); }},
        {"ExceptionToString", [&] { return il2cpp_utils::ExceptionToString(nullptr).empty(); }},
        {"AssertMatch", [&] { return !il2cpp_utils::AssertMatch(object, klass); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        clearLog();
        EXPECT_TRUE(c.givesEmpty());
        std::vector<LogLine> errors;
        for (const LogLine& line : logLines())
            if (line.text.find("not bound") != std::string::npos) errors.push_back(line);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].priority, ANDROID_LOG_ERROR);
        EXPECT_TRUE(errors[0].text.starts_with(std::string("il2cpp_utils: ") + c.function +
                                               ": the runtime's function table is not bound"))
            << errors[0].text;
    }
}

TEST(LookupCaches, AViewHashesAsItsKey) {
    int fakeClass = 0;
    auto* klass = reinterpret_cast<const Il2CppClass*>(&fakeClass);
    const Il2CppType* types[] = {reinterpret_cast<const Il2CppType*>(&fakeClass + 1), nullptr};
    caches::MethodTypesKey key{klass, "set_color", {types[0], types[1]}};
    std::string name = "set_color and more";
    caches::MethodTypesKeyView view{klass, std::string_view(name).substr(0, 9), types};
    EXPECT_EQ(caches::MethodTypesKeyHash{}(key), caches::MethodTypesKeyHash{}(view));
    EXPECT_TRUE(caches::MethodTypesKeyEqual{}(key, view));
    EXPECT_FALSE(
        caches::MethodTypesKeyEqual{}(key, caches::MethodTypesKeyView{klass, "set_color", {types, 1}}));
    EXPECT_EQ(caches::MethodTypesKeyHash{}(key), std::hash<const Il2CppClass*>{}(klass) ^
                                                     std::hash<std::string>{}("set_color") ^
                                                     caches::hashTypes(types));
    // The vector's hash: the count as the seed, each element folded in.
    uint64_t seed = 2;
    for (const Il2CppType* type : types)
        seed ^= std::hash<const Il2CppType*>{}(type) + 0x9E3779B9u + (seed << 6) + (seed >> 2);
    EXPECT_EQ(caches::hashTypes(types), seed);

    caches::ClassKey classKey{"UnityEngine", "Color"};
    EXPECT_EQ(caches::ClassKeyHash{}(classKey),
              std::hash<std::string>{}("UnityEngine") ^ std::hash<std::string>{}("Color"));
    EXPECT_EQ(caches::MethodCountKeyHash{}(caches::MethodCountKey{klass, "Update", 3}),
              std::hash<const Il2CppClass*>{}(klass) ^ std::hash<std::string>{}("Update") ^ 3u);
}

// A remembered answer's name is matched by the array's text: a literal by
// its bytes, any other array up to its first NUL or its end, a name longer
// than the answer holds in itself by its stored text.
TEST(CallSiteAnswers, AnArrayHoldsTheNameItsTextSpells) {
    // The answers keep pointers to their names' text, which outlives them here.
    const std::string setColorName = "set_color", getName = "get", emptyName, longName(40, 'n');
    auto answerNamed = [](const std::string& name) {
        il2cpp_utils::detail::CallSiteAnswer answer{};
        il2cpp_utils::detail::SetAnswerName(answer, name.c_str(), name.size());
        return answer;
    };
    const auto setColor = answerNamed(setColorName);
    const auto get = answerNamed(getName);
    const auto empty = answerNamed(emptyName);
    const auto longAnswer = answerNamed(longName);
    using il2cpp_utils::detail::HoldsName;

    EXPECT_TRUE(HoldsName("set_color", setColor));
    EXPECT_FALSE(HoldsName("set_colour", setColor));
    EXPECT_FALSE(HoldsName("set_colo", setColor));
    EXPECT_FALSE(HoldsName("", setColor));
    EXPECT_TRUE(HoldsName("", empty));
    EXPECT_FALSE(HoldsName("g", empty));
    // Bytes after the first NUL are not the name's.
    const char afterNul[7] = {'g', 'e', 't', '\0', 'z', 'z', '\0'};
    EXPECT_TRUE(HoldsName(afterNul, get));
    const char padded[16] = "set_color";
    EXPECT_TRUE(HoldsName(padded, setColor));
    // An array with no NUL holds all of its bytes, no more and no fewer.
    const char unterminated[3] = {'g', 'e', 't'};
    EXPECT_TRUE(HoldsName(unterminated, get));
    const char prefix[2] = {'g', 'e'};
    EXPECT_FALSE(HoldsName(prefix, get));
    const char longer[4] = {'g', 'e', 't', 's'};
    EXPECT_FALSE(HoldsName(longer, get));
    // A name the answer does not hold in itself: by its stored text.
    char longArray[41] = {};
    longName.copy(longArray, longName.size());
    EXPECT_TRUE(HoldsName(std::as_const(longArray), longAnswer));
    char shortOfIt[32] = {};
    longName.copy(shortOfIt, 31);
    EXPECT_FALSE(HoldsName(std::as_const(shortOfIt), longAnswer));
    const char allN[32] = {'n', 'n'};
    EXPECT_FALSE(HoldsName(allN, longAnswer));
}

// Eight threads insert overlapping keys, each key's first insertion racing
// the others', while they read keys inserted before: through every growth of
// the slots, each thread gets the first value stored for a key, and every key
// inserted is found whole.
TEST(LookupCaches, ThreadsInsertAndReadAtOnce) {
    constexpr int kThreads = 8, kKeys = 4000;
    caches::ClassCache table;
    std::vector<std::string> names;
    for (int i = 0; i < kKeys; ++i)
        names.push_back("Name" + std::to_string(i));
    auto* values = reinterpret_cast<Il2CppClass*>(&table); // only compared, never read
    std::atomic<int> wrong{0};
    std::barrier start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < kKeys; ++i) {
                const auto& entry = table.insert(caches::ClassKey{"Zone", names[i]}, values + (i + t) % 2);
                if (entry.key.name != names[i] || (entry.value != values && entry.value != values + 1))
                    ++wrong;
                // A key some thread has stored is found, with the value it stored first.
                int earlier = i / 2;
                const auto* found = table.find(caches::ClassKeyView{"Zone", names[earlier]});
                if (found == nullptr || found->key.name != names[earlier]) ++wrong;
                if (entry.value != table.find(caches::ClassKeyView{"Zone", names[i]})->value) ++wrong;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(table.size(), static_cast<size_t>(kKeys));
    EXPECT_EQ(table.find(caches::ClassKeyView{"Zone", "Name4000"}), nullptr);
    EXPECT_EQ(table.find(caches::ClassKeyView{"", "Name1"}), nullptr);
}

} // namespace
} // namespace emberline::testing
