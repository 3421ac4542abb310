// Class dumps against the stand-in runtime: a dump's lines in order, each
// class dumped once, the parents, declaring types and element classes nested
// where their dumps start, a broken record stopped at its check, classes
// without a type definition, generic definitions and instances, and
// LogClasses' selection, natural order and instantiation names.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bound-runtime.hpp"
#include "il2cpp-utils.hpp"
#include "il2cpp-utils/class-dumps.hpp"

namespace emberline::testing {
namespace {

using il2cpp_utils::LogClass;
using il2cpp_utils::LogClasses;

// The depth stands bare in front of the marks here, while closing() puts a comma after it. Both
// must match LogClass's text to the character, because indexOf and the vector comparisons look at
// whole lines. A class without a namespace still gets the separator, as in "::BossEnergyCounter".
std::string header(int depth, const std::string& name) {
    return std::to_string(depth) + " ======================CLASS INFO FOR CLASS: " + name +
           "======================";
}
// Carries the depth but no class name, so it identifies one dump only while a single dump ran at
// that depth. Tests that follow several dumps therefore search for it from the matching header
// onwards.
std::string closing(int depth) {
    return std::to_string(depth) +
           ", ==================================================================================";
}

// Finds a whole line, not a part of one. `from` is cut to the log's length so that searches can be
// chained: when an earlier search returned npos, the next starts at the end and returns npos too,
// instead of forming an iterator past the end.
size_t indexOf(const std::vector<std::string>& lines, const std::string& line, size_t from = 0) {
    auto found = std::find(lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())),
                           lines.end(), line);
    return found == lines.end() ? std::string::npos : static_cast<size_t>(found - lines.begin());
}

// rfind with position 0 can match only at the very start, so a prefix that occurs later in the
// text does not count.
bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// The headers of the dumps in the log, in order.
std::vector<std::string> headers(const std::vector<std::string>& lines) {
    // Keeps the order in which dumps start, with the depth in each line. It says nothing of where
    // a dump ends, so nesting has to be checked against the closing lines.
    std::vector<std::string> found;
    for (const std::string& line : lines)
        if (line.find("CLASS INFO FOR CLASS") != std::string::npos) found.push_back(line);
    return found;
}

class ClassDumps : public BoundRuntime {
protected:
    static std::string typeName(Il2CppClass* klass) {
        return il2cpp_functions::type_get_name(il2cpp_functions::class_get_type(klass));
    }
};

TEST_F(ClassDumps, ADumpIsItsLinesInOrder) {
    Il2CppClass* item = classNamed(game(), "Inventory", "Item9");
    Il2CppClass* object = il2cpp_functions::defaults->object_class;
    const Il2CppType* type = il2cpp_functions::class_get_type(item);
    // The expected values are looked up before clearLog, so that nothing these lookups might log
    // ends up in the compared dump.
    int32_t index = il2cpp_functions::MetadataCache_GetIndexForTypeDefinition(item);
    clearLog();
    // With false the parent is named in the "parent:" line but not dumped, so the closing line
    // comes right after it.
    LogClass(item, false);
    // Pointers, the index and the type names are asked of the runtime, as they can differ between
    // runs; the flags, counts and field line are fixed by the class and written out. Item9 is no
    // array, so its element class is itself and both pointers on that line agree.
    std::vector<std::string> expected = {
        header(0, "Inventory::Item9"),
        "Pointer: " + pointer(item),
        "Type Token: " + std::to_string(static_cast<int32_t>(il2cpp_functions::class_get_type_token(item))),
        "TypeDefinitionIndex: " + std::to_string(index),
        "Type definition: " + pointer(il2cpp_functions::MetadataCache_GetTypeDefinitionFromIndex(index)),
        "Assembly Name: Assembly-CSharp.dll",
        std::string("Type name: ") + il2cpp_functions::type_get_name(type),
        std::string("Type reflection name: ") +
            il2cpp_functions::Type_GetName(type, IL2CPP_TYPE_NAME_FORMAT_REFLECTION),
        std::string("Fully qualifed type name: ") + il2cpp_functions::type_get_assembly_qualified_name(type),
        "Rank: 0",
        "Flags: 0x00100001",
        "Event Count: 0",
        "Method Count: 1",
        "Is Generic: 0",
        "Is Abstract: 0",
        "genericContainerIndex: -1",
        "0 =========METHODS=========",
        "method_count: 1",
        "Method 0:",
        "void .ctor();",
        "0 =======END METHODS=======",
        "declaring type: " + pointer(nullptr),
        "element class: " + pointer(item) + " (self = " + pointer(item) + ")",
        "0 =========FIELDS=========",
        "property_count: 0, field_count: 1",
        "int count; // 0x10, flags: 0x0006",
        "0 =======END FIELDS=======",
        "parent: " + pointer(object) + " (System::Object)",
        closing(0),
    };
    // The whole log is compared, so an added, missing or moved line fails here, not just a changed
    // one.
    EXPECT_EQ(logTexts(), expected);
    for (const LogLine& line : logLines())
        EXPECT_EQ(line.priority, ANDROID_LOG_DEBUG) << line.text;
}

TEST_F(ClassDumps, AClassIsDumpedOnceAndThenNamedByItsPointer) {
    Il2CppClass* item = classNamed(game(), "Inventory", "Item10");
    LogClass(item, false);
    clearLog();
    // Parents are asked for this time, yet only one line comes out: a class counts as logged by
    // its pointer, whatever the argument was on the first call. A dump made with false thus keeps
    // a later call from adding the parents.
    LogClass(item, true);
    EXPECT_EQ(logTexts(), std::vector<std::string>{"Already logged " + pointer(item) + "!"});
}

TEST_F(ClassDumps, ParentsAreDumpedInsideTheirChildsDumpDownToTheRoot) {
    Il2CppClass* boss = classNamed(game(), "", "BossEnergyCounter");
    LogClass(boss, true);
    std::vector<std::string> lines = logTexts();
    const std::vector<std::string> chain = {
        "::BossEnergyCounter",    "::GameEnergyCounter",    "UnityEngine::MonoBehaviour",
        "UnityEngine::Behaviour", "UnityEngine::Component", "UnityEngine::Object",
        "System::Object"};
    std::vector<std::string> expectedHeaders;
    // The depth grows by one for each parent, from 0 for BossEnergyCounter to 6 for
    // System::Object.
    for (size_t depth = 0; depth < chain.size(); ++depth)
        expectedHeaders.push_back(header(static_cast<int>(depth), chain[depth]));
    EXPECT_EQ(headers(lines), expectedHeaders);
    // Each parent's dump sits between its child's "parent:" line and its
    // child's closing line.
    for (size_t depth = 0; depth + 1 < chain.size(); ++depth) {
        // One dump runs at each depth here, so this marker with its depth occurs once and can be
        // searched from the start of the log.
        size_t fields = indexOf(lines, std::to_string(depth) + " =======END FIELDS=======");
        size_t parentLine = fields + 1;
        ASSERT_LT(parentLine, lines.size());
        EXPECT_TRUE(startsWith(lines[parentLine], "parent: ")) << lines[parentLine];
        EXPECT_NE(lines[parentLine].find("(" + chain[depth + 1] + ")"), std::string::npos);
        size_t inner = indexOf(lines, header(static_cast<int>(depth + 1), chain[depth + 1]));
        // Each search starts where the last one ended, so the closing lines found belong to this
        // pair of dumps, in the order inner, then outer.
        size_t innerEnd = indexOf(lines, closing(static_cast<int>(depth + 1)), inner);
        size_t end = indexOf(lines, closing(static_cast<int>(depth)), innerEnd);
        EXPECT_EQ(inner, parentLine + 1);
        // Nothing is logged between the two closing lines: the parent's dump is the last thing
        // inside its child's.
        EXPECT_EQ(end, innerEnd + 1);
    }
    // The root has no parent.
    // The root has no parent; the closing lines of every dump follow.
    ASSERT_GT(lines.size(), chain.size());
    // All seven dumps are still open when the root names its parent, so the log ends with seven
    // closing lines and this line is the eighth from the end. In a log of 100 lines the closing
    // lines are 93 to 99 and this is 92. A null parent leaves the parentheses empty.
    EXPECT_EQ(lines[lines.size() - chain.size() - 1], "parent: " + pointer(nullptr) + " ()");
    clearLog();
    // The prefix matches no class, so this call dumps nothing and the 6 can only come from the
    // LogClass call above. The deepest depth is kept between calls, and clearing the log does not
    // reset it.
    LogClasses("NothingIsCalledThis", false);
    EXPECT_TRUE(logContains("maxIndent: 6"));
}

TEST_F(ClassDumps, DeclaringTypesAreDumpedWhereTheyAreMetAndSharedParentsOnce) {
    Il2CppClass* deeper = classNamed(game(), "Levels", "Outer/Inner/Deeper");
    ASSERT_NE(deeper, nullptr);
    Il2CppClass* inner = il2cpp_functions::class_get_declaring_type(deeper);
    Il2CppClass* object = il2cpp_functions::defaults->object_class;
    LogClass(deeper, true);
    std::vector<std::string> lines = logTexts();
    // A declaring type raises the depth just as a parent does. Its line comes before the parent's
    // in a dump, so Inner and Outer are entered first, and Object is reached as Outer's parent at
    // depth 3.
    EXPECT_EQ(headers(lines), (std::vector<std::string>{
                                  header(0, "Levels::Outer/Inner/Deeper"), header(1, "Levels::Outer/Inner"),
                                  header(2, "Levels::Outer"), header(3, "System::Object")}));
    size_t declaring = indexOf(lines, "declaring type: " + pointer(inner));
    // The declaring type's dump starts on the line right after the one that names it, not at the
    // end of the outer dump.
    EXPECT_EQ(indexOf(lines, header(1, "Levels::Outer/Inner")), declaring + 1);
    // Object was dumped inside Outer's dump; Inner and Deeper only name it.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Already logged " + pointer(object) + "!"), 2);
}

TEST_F(ClassDumps, ARecordThatIsNotItsOwnClassIsStoppedAtItsCheckAndNeverDumped) {
    Il2CppClass* item = classNamed(game(), "Inventory", "Item9");
    Il2CppClass notItself = *item; // klass still points at the real record
    Il2CppClass nameless = *item;
    // Pointing the copy at itself lets it pass the first check, so that the missing name is what
    // stops it.
    nameless.klass = &nameless;
    nameless.name = nullptr;
    clearLog();
    LogClass(&notItself, true);
    LogClass(&nameless, true);
    // The repeat shows that a record stopped at its check is remembered like a dumped one.
    LogClass(&notItself, true);
    std::vector<LogLine> lines = logLines();
    // One line for each call: the checks come before the header, so a refused record leaves no
    // half-written dump.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(
        startsWith(lines[0].text, "klass->klass == klass (at shared/utils/il2cpp-utils/class-dumps.cpp:"))
        << lines[0].text;
    EXPECT_TRUE(startsWith(lines[1].text, "klass->name (at shared/utils/il2cpp-utils/class-dumps.cpp:"))
        << lines[1].text;
    EXPECT_EQ(lines[0].priority, ANDROID_LOG_ERROR);
    EXPECT_EQ(lines[2].text, "Already logged " + pointer(&notItself) + "!");
    clearLog();
    LogClass(nullptr, false);
    ASSERT_EQ(logTexts().size(), 1u);
    // The text after the prefix is a source line number, which moves with edits to
    // class-dumps.cpp, so only the part before it is compared.
    EXPECT_TRUE(startsWith(logTexts()[0], "klass (at shared/utils/il2cpp-utils/class-dumps.cpp:"));
}

TEST_F(ClassDumps, AnArrayClassHasNoTypeDefinitionAndNoneIsStored) {
    Il2CppClass* integer = il2cpp_functions::defaults->int32_class;
    Il2CppClass* array = il2cpp_functions::array_class_get(integer, 1);
    ASSERT_NE(array, nullptr);
    // A precondition: unless the record starts without a definition, the same check after the dump
    // would prove nothing.
    ASSERT_EQ(array->typeDefinition, nullptr);
    LogClass(array, false);
    std::vector<std::string> lines = logTexts();
    // The element class is not dumped when parents are not asked for; it appears only as a pointer
    // in its line.
    EXPECT_EQ(headers(lines), std::vector<std::string>{header(0, "System::Int32[]")});
    EXPECT_NE(indexOf(lines, "TypeDefinitionIndex: -1"), std::string::npos);
    EXPECT_NE(indexOf(lines, "Type definition: " + pointer(nullptr)), std::string::npos);
    EXPECT_NE(indexOf(lines, "Rank: 1"), std::string::npos);
    // Unlike a plain class, an array has an element class that differs from itself, so the two
    // pointers must be those of Int32 and of the array.
    EXPECT_NE(indexOf(lines, "element class: " + pointer(integer) + " (self = " + pointer(array) + ")"),
              std::string::npos);
    // The dump prints a null definition but must leave the runtime's own record as it found it.
    EXPECT_EQ(array->typeDefinition, nullptr);
}

TEST_F(ClassDumps, AGenericDefinitionListsItsParameters) {
    Il2CppClass* dictionary = classNamed(corlib(), "System.Collections.Generic", "Dictionary`2");
    int32_t index = il2cpp_functions::MetadataCache_GetIndexForTypeDefinition(dictionary);
    const Il2CppGenericContainer* container =
        il2cpp_functions::MetadataCache_GetGenericContainerFromIndex(dictionary->genericContainerIndex);
    ASSERT_NE(container, nullptr);
    LogClass(dictionary, false);
    std::vector<std::string> lines = logTexts();
    size_t at = indexOf(lines, "genContainer: idx " + std::to_string(dictionary->genericContainerIndex) +
                                   ", ownerIndex: " + std::to_string(index) + ", is_method: 0");
    ASSERT_NE(at, std::string::npos);
    // The container's line takes the place that "genericContainerIndex: -1" has in the dump of a
    // class that is not generic, two lines below "Is Generic".
    EXPECT_EQ(indexOf(lines, "Is Generic: 1"), at - 2);
    const char* names[] = {"TKey", "TValue"};
    for (int i = 0; i < 2; ++i) {
        // The parameters of a container have consecutive indices from genericParameterStart, while
        // "num" counts from 0 within the container: TKey is start + 0 with num 0, TValue start + 1
        // with num 1.
        int32_t parameter = container->genericParameterStart + i;
        EXPECT_EQ(lines[at + 1 + static_cast<size_t>(i)],
                  "genParam #" + std::to_string(i) + ", idx " + std::to_string(parameter) + ": ownerIdx " +
                      std::to_string(dictionary->genericContainerIndex) + ", name " + names[i] + ", num " +
                      std::to_string(i) +
                      ", flags (see IL2CPP_GENERIC_PARAMETER_ATTRIBUTE_X in il2cpp-tabledefs.h) 0x00");
    }
    EXPECT_EQ(indexOf(lines, "genContainer ownerIndex mismatch!"), std::string::npos);
}

TEST_F(ClassDumps, AGenericInstanceIsDumpedUnderItsDefinitionsIndex) {
    Il2CppClass* list = classNamed(corlib(), "System.Collections.Generic", "List`1");
    Il2CppClass* listOfInt = il2cpp_utils::MakeGeneric(list, {il2cpp_functions::defaults->int32_class});
    ASSERT_NE(listOfInt, nullptr);
    // The index is taken from the open definition, not from the instance, since that is the one
    // the instance's dump has to show.
    int32_t index = il2cpp_functions::MetadataCache_GetIndexForTypeDefinition(list);
    clearLog();
    LogClass(listOfInt, false);
    std::vector<std::string> lines = logTexts();
    EXPECT_EQ(headers(lines), std::vector<std::string>{header(0, "System.Collections.Generic::List`1<int>")});
    EXPECT_NE(indexOf(lines, "TypeDefinitionIndex: " + std::to_string(index)), std::string::npos);
    // The count comes from the instance's own record, which the dump reads, and not from the
    // definition.
    EXPECT_NE(indexOf(lines, "method_count: " + std::to_string(listOfInt->method_count)), std::string::npos);
}

TEST_F(ClassDumps, AClassThatCannotBeInitialisedSaysSo) {
    Il2CppClass* broken = classNamed(game(), "", "BrokenPlugin");
    LogClass(broken, false);
    std::vector<LogLine> lines = logLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1].priority, ANDROID_LOG_WARN);
    // The handle is read after LogClass has returned, so it is the one the record holds once its
    // initialisation has failed. The warning sits between the header and the "Pointer:" line.
    EXPECT_EQ(lines[1].text, format("klass->initialized: 0, init_pending: 1, has_initialization_error: 1, "
                                    "initializationExceptionGCHandle: %Xll",
                                    broken->initializationExceptionGCHandle));
    // The runtime filled its method table all the same, so the methods are listed.
    EXPECT_EQ(lines[2].text, "Pointer: " + pointer(broken));
    EXPECT_TRUE(logContains("void Awake();"));
    EXPECT_TRUE(logContains(closing(0)));
}

TEST_F(ClassDumps, AClassWhoseMethodTableIsMissingSaysSo) {
    Il2CppClass* broken = classNamed(game(), "", "BrokenPlugin");
    // Initialisation is run, and fails, before the record is copied, so the copy already carries
    // the failed state and only its method table is changed by hand.
    il2cpp_functions::Class_Init(broken);
    // A record as a runtime leaves it when its initialiser gave up before the
    // method table.
    Il2CppClass copy = *broken;
    // Without this the copy would be stopped at the klass->klass check and never reach its
    // methods.
    copy.klass = &copy;
    copy.methods = nullptr;
    clearLog();
    LogClass(&copy, false);
    std::vector<LogLine> lines = logLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[2].priority, ANDROID_LOG_ERROR);
    // The message ends with what class_get_methods returned, which can vary, so only the text
    // before it is compared.
    EXPECT_TRUE(
        startsWith(lines[2].text,
                   "Class::Init and class_get_methods failed to initialize klass->methods! class_get_methods "
                   "returned: "))
        << lines[2].text;
    EXPECT_TRUE(logContains("Class is valid and claims to have methods but ->methods is null! class name: "
                            "::BrokenPlugin"));
}

TEST_F(ClassDumps, LogClassesDumpsInNaturalOrderAndKeepsNamesThatTie) {
    // The prefix is matched against the class name without its namespace. Item07 and Item7 tie in
    // natural order, so their bytes decide, '0' before '7'; both are kept, and Item10 comes last
    // because 10 is greater than 9.
    LogClasses("Item", false);
    EXPECT_EQ(headers(logTexts()),
              (std::vector<std::string>{header(0, "Inventory::Item07"), header(0, "Inventory::Item7"),
                                        header(0, "Inventory::Item9"), header(0, "Inventory::Item10")}));
}

TEST_F(ClassDumps, LogClassesWithAPrefixThatMatchesNothing) {
    size_t count = 0;
    const Il2CppAssembly** assemblies =
        il2cpp_functions::domain_get_assemblies(il2cpp_functions::domain_get(), &count);
    // The expected lines must be built before LogClasses runs: that call fills in missing tables,
    // and afterwards every image would seem to have had one.
    std::vector<std::string> expected;
    for (size_t i = 0; i < count; ++i) {
        expected.push_back(std::string("Scanning assembly \"") + assemblies[i]->aname.name + "\"");
        if (!il2cpp_functions::assembly_get_image(assemblies[i])->nameToClassHashTable)
            expected.push_back("Assembly's nameToClassHashTable is empty. Populating it instead.");
    }
    expected.push_back("LogClasses:");
    expected.push_back("LogClasses(\"Zzz\") is complete.");
    expected.push_back("maxIndent: 0");
    LogClasses("Zzz", false);
    std::vector<std::string> lines = logTexts();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(startsWith(lines[0], "metadataReg: ")) << lines[0];
    EXPECT_TRUE(startsWith(lines[1], "uncached_class_count: ")) << lines[1];
    // The first two lines carry values of the running runtime and are checked by prefix only. From
    // the third on the log must match exactly, with no class between "LogClasses:" and the
    // completion line.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()), expected);
}

TEST_F(ClassDumps, AnImageWithoutATableGetsOneOnTheFirstCallOnly) {
    size_t count = 0;
    const Il2CppAssembly** assemblies =
        il2cpp_functions::domain_get_assemblies(il2cpp_functions::domain_get(), &count);
    size_t without = 0;
    for (size_t i = 0; i < count; ++i)
        without += il2cpp_functions::assembly_get_image(assemblies[i])->nameToClassHashTable == nullptr;
    // If every image already had a table, the counts below would hold without testing anything.
    ASSERT_GT(without, 0u);
    const std::string populating = "Assembly's nameToClassHashTable is empty. Populating it instead.";
    LogClasses("Zzz", false);
    std::vector<std::string> first = logTexts();
    // One populating line for each image that lacked a table, and none for the others.
    EXPECT_EQ(static_cast<size_t>(std::count(first.begin(), first.end(), populating)), without);
    // The table is stored in the image itself, which is why the second call finds it and has
    // nothing to populate.
    for (size_t i = 0; i < count; ++i)
        EXPECT_NE(il2cpp_functions::assembly_get_image(assemblies[i])->nameToClassHashTable, nullptr);
    clearLog();
    LogClasses("Zzz", false);
    std::vector<std::string> second = logTexts();
    EXPECT_EQ(std::count(second.begin(), second.end(), populating), 0);
}

TEST_F(ClassDumps, EachClassIsFollowedByItsInstantiationsInNaturalOrder) {
    LogClasses("List`1", false);
    std::vector<std::string> lines = logTexts();
    // The closing line is searched from List`1's header. If the header is missing, the inner npos
    // carries through to `end`, and the assertion stops the test.
    size_t end = indexOf(lines, closing(0), indexOf(lines, header(0, "System.Collections.Generic::List`1")));
    ASSERT_NE(end, std::string::npos);
    // Instantiations are listed by bare name after the class's own dump has closed, so the search
    // starts there.
    size_t ofInt = indexOf(lines, "System.Collections.Generic::List`1<int>", end);
    size_t ofString = indexOf(lines, "System.Collections.Generic::List`1<string>", end);
    EXPECT_NE(ofInt, std::string::npos);
    EXPECT_NE(ofString, std::string::npos);
    // Both names must have been found first: a missing string instance would be npos, greater than
    // any index, and would pass this comparison.
    EXPECT_LT(ofInt, ofString);
    EXPECT_EQ(lines.back(), "maxIndent: 0");
}

} // namespace
} // namespace emberline::testing
