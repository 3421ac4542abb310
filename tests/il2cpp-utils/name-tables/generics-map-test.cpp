// The index of the runtime's generic instances by definition: names in
// natural order, the lines about the registration, records without a class
// or a definition, and a registration that is missing.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "bound-runtime.hpp"
#include "il2cpp-utils/name-tables.hpp"
#include "memory-utils.hpp"

namespace emberline::testing {
namespace {

using il2cpp_utils::genericsMap;

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

class GenericsMap : public BoundRuntime {
protected:
    static const Il2CppMetadataRegistration*& registration() {
        return *il2cpp_functions::s_Il2CppMetadataRegistrationPtr;
    }
};

TEST_F(GenericsMap, IndexesEachInstanceUnderItsDefinitionInNaturalOrder) {
    const Il2CppMetadataRegistration* reg = registration();
    int uncached = 0;
    for (int32_t i = 0; i < reg->genericClassesCount; ++i)
        uncached += reg->genericClasses[i]->cached_class == nullptr;
    il2cpp_utils::BuildGenericsMap();

    Il2CppClass* list = classNamed(corlib(), "System.Collections.Generic", "List`1");
    ASSERT_TRUE(genericsMap.count(list));
    const il2cpp_utils::GenericInstances& instances = genericsMap[list];
    ASSERT_TRUE(instances.count("System.Collections.Generic::List`1<int>"));
    ASSERT_TRUE(instances.count("System.Collections.Generic::List`1<string>"));
    for (const auto& [name, record] : instances) {
        EXPECT_TRUE(startsWith(name, "System.Collections.Generic::List`1<")) << name;
        EXPECT_EQ(record->typeDefinitionIndex,
                  il2cpp_functions::MetadataCache_GetIndexForTypeDefinition(list));
    }
    EXPECT_LT(std::distance(instances.begin(), instances.find("System.Collections.Generic::List`1<int>")),
              std::distance(instances.begin(), instances.find("System.Collections.Generic::List`1<string>")));

    ASSERT_EQ(logTexts().size(), 2u);
    EXPECT_EQ(logTexts()[0], format("metadataReg: %p, offset = %llX", static_cast<const void*>(reg),
                                    static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(reg) -
                                                                    memory::runtimeBase())));
    EXPECT_EQ(logTexts()[1], format("uncached_class_count: %i (%f proportion of total)", uncached,
                                    static_cast<double>(uncached) / reg->genericClassesCount));
}

TEST_F(GenericsMap, ARecordWithoutClassOrDefinitionIsCountedAndNamedButNotStored) {
    Il2CppGenericClass orphan = {-1, {nullptr, nullptr}, nullptr};
    Il2CppGenericClass* records[] = {nullptr, &orphan};
    Il2CppMetadataRegistration fake = {};
    fake.genericClassesCount = 2;
    fake.genericClasses = records;
    const Il2CppMetadataRegistration* real = registration();
    registration() = &fake;
    il2cpp_utils::BuildGenericsMap();
    registration() = real;
    EXPECT_TRUE(genericsMap.empty());
    ASSERT_EQ(logTexts().size(), 2u);
    EXPECT_EQ(logTexts()[1], "uncached_class_count: 1 (0.500000 proportion of total)");
}

TEST_F(GenericsMap, AMissingRegistrationIsACheckFailure) {
    const Il2CppMetadataRegistration* real = registration();
    registration() = nullptr;
    il2cpp_utils::BuildGenericsMap();
    registration() = real;
    EXPECT_TRUE(genericsMap.empty());
    ASSERT_EQ(logLines().size(), 1u);
    EXPECT_EQ(logLines()[0].priority, ANDROID_LOG_ERROR);
    EXPECT_TRUE(startsWith(logTexts()[0], "*il2cpp_functions::s_Il2CppMetadataRegistrationPtr (at "
                                          "shared/utils/il2cpp-utils/generics-map.cpp:"))
        << logTexts()[0];
}

TEST_F(GenericsMap, ABuildAgainAddsAndKeepsWhatItHad) {
    il2cpp_utils::BuildGenericsMap();
    size_t definitions = genericsMap.size();
    Il2CppClass* list = classNamed(corlib(), "System.Collections.Generic", "List`1");
    size_t lists = genericsMap[list].size();
    Il2CppClass* keep = list; // an entry made by hand stays
    genericsMap[keep]["made by hand"] = nullptr;
    il2cpp_utils::BuildGenericsMap();
    EXPECT_EQ(genericsMap.size(), definitions);
    EXPECT_EQ(genericsMap[list].size(), lists + 1);
}

} // namespace
} // namespace emberline::testing
