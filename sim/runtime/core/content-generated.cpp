// Generated.dll: a program of a real game's size, for measuring what walks
// every class (the class dumps, the name-to-class tables). Built only into
// the variants that set SIM_GENERATED_TYPES; the types come in groups of
// five, one group per number k:
//
//   Generated.Zone<z>[.Systems]::Unit<k>               class; parent MonoBehaviour, Unit<k-1> or Object
//   Generated.Zone<z>[.Systems]::Unit<k>/State         nested class
//   Generated.Zone<z>[.Systems]::Unit<k>/State/Cursor  nested value type, three deep
//   Generated.Zone<z>[.Systems]::Pool<k>`1             generic definition over T
//   Generated.Zone<z>[.Systems]::Stats<k>              value type
//
// with fields of every kind (values, references, nested types, generic
// instances over a class and over int, statics) and methods with parameters.
// Every Pool<k>`1 is mentioned over Unit<k> and over int; the instances of
// every fourth group are built at start-up.

#include <deque>
#include <string>

#include "runtime-internal.hpp"

extern "C" {
// The same constructor body the game's types use; it must keep the signature it is defined with,
// as C linkage does not check it.
void Object__ctor_m1(Il2CppObject*, const MethodInfo*);
}

namespace emberline::sim::runtime {

using namespace attributes;

namespace {

// Must equal the number of push_back calls in one turn of the loop in addGeneratedTypes.
constexpr int kTypesPerGroup = 5;
constexpr int kZones = 40;
// The number of groups is an integer division, which would silently drop a remainder: 12 types
// would give 2 groups and only 10 types.
static_assert(kGeneratedTypeCount % kTypesPerGroup == 0, "the generated types come in groups of five");

// The declarations refer to their texts by pointer; these live as long as the
// program.
const char* keep(std::string text) {
    // A deque, because adding at its end never moves the elements already there. In a vector a
    // reallocation would move the strings, and the pointers to short ones, which are stored inside
    // the string object, would dangle.
    static std::deque<std::string> texts;
    // Every call stores a new copy, even of an equal text, so compare kept texts by content and
    // not by pointer.
    return texts.emplace_back(std::move(text)).c_str();
}

// Owns its strings and lives for one loop turn, so whatever a declaration is to hold must go
// through keep first.
struct Group {
    std::string namespaze;
    std::string unit, pool, stats; // full names
    std::string unitName, poolName, statsName;
};

// Depends on k alone, so the names of another group can be worked out again at any time, as is
// done for a parent and for the prebuilt instances. For k = 41 the zone is 1 and the unit is
// Generated.Zone1.Unit41.
Group group(int k) {
    Group g;
    int zone = k % kZones;
    // Zones repeat every 40 groups but the suffix every 3, so one zone gets both forms: k = 3
    // gives Generated.Zone3.Systems and k = 43 gives Generated.Zone3.
    g.namespaze = "Generated.Zone" + std::to_string(zone) + (k % 3 == 0 ? ".Systems" : "");
    g.unitName = "Unit" + std::to_string(k);
    // The backtick and number are the .NET suffix for the count of generic parameters and must
    // agree with genericParams in the declaration.
    g.poolName = "Pool" + std::to_string(k) + "`1";
    g.statsName = "Stats" + std::to_string(k);
    g.unit = g.namespaze + "." + g.unitName;
    g.pool = g.namespaze + "." + g.poolName;
    g.stats = g.namespaze + "." + g.statsName;
    return g;
}

// The only declaration in this file with compiled code; the other methods are metadata without a
// body assigned here.
MethodDeclaration constructor() {
    return {.name = ".ctor",
            .returnType = "System.Void",
            .flags = kConstructor,
            .compiled = instanceCode(&Object__ctor_m1)};
}

} // namespace

// Adds whole groups in rising k, five types each, so a group's types stay next to one another in
// the list.
void addGeneratedTypes(std::vector<TypeDeclaration>& types) {
    const ImageId image = ImageId::Generated;
    const int groups = kGeneratedTypeCount / kTypesPerGroup;
    // The argument is a total capacity, hence the current size is added; the loop then appends
    // without reallocating.
    types.reserve(types.size() + static_cast<size_t>(kGeneratedTypeCount));
    for (int k = 0; k < groups; ++k) {
        Group g = group(k);
        // These three are kept once and shared by all the declarations of the group that mention
        // them.
        const char* unit = keep(g.unit);
        const char* state = keep(g.unit + "/State");
        const char* cursor = keep(g.unit + "/State/Cursor");
        // Repeats every four groups. Unit5 derives from Unit4, which derives from MonoBehaviour as
        // 4 is divisible by 4, so a chain has at most two generated classes. The parent was added
        // one turn earlier. Groups 2 and 3 of each four derive from Object.
        const char* parent = k % 4 == 0            ? "UnityEngine.MonoBehaviour"
                             : k % 4 == 1 && k > 0 ? keep(group(k - 1).unit)
                                                   : "System.Object";
        // The pool and counts fields are what mention this group's generic type over a class and
        // over int.
        types.push_back(
            {.image = image,
             .namespaze = keep(g.namespaze),
             .name = keep(g.unitName),
             .parent = parent,
             .flags = kClass,
             .fields = {{.name = "id", .type = "System.Int32", .attrs = kPublicField},
                        {.name = "label", .type = "System.String"},
                        {.name = "state", .type = state},
                        {.name = "cursor", .type = cursor},
                        {.name = "pool", .type = keep(g.pool + "<" + g.unit + ">")},
                        {.name = "counts", .type = keep(g.pool + "<System.Int32>")},
                        {.name = "stats", .type = keep(g.stats)},
                        {.name = "instances", .type = "System.Int32", .attrs = kStaticField}},
             .methods = {
                 constructor(),
                 {.name = "GetId", .returnType = "System.Int32"},
                 {.name = "SetLabel", .returnType = "System.Void", .params = {{"label", "System.String"}}},
                 {.name = "Combine",
                  .returnType = unit,
                  .params = {{"other", unit}, {"weight", "System.Int32"}}},
                 {.name = "Create", .returnType = unit, .flags = kStaticMethod},
                 {.name = "OnUpdate",
                  .returnType = "System.Void",
                  .params = {{"deltaTime", "System.Single"}},
                  .flags = kVirtualMethod}}});
        // Points back to its unit through owner while the unit points here through state, so code
        // that follows field types must remember what it has visited.
        types.push_back(
            {.image = image,
             .namespaze = "",
             .name = "State",
             .parent = "System.Object",
             .declaringType = unit,
             .flags = kNestedClass,
             .fields = {{.name = "phase", .type = "System.Int32", .attrs = kPublicField},
                        {.name = "owner", .type = unit}},
             .methods = {
                 constructor(),
                 {.name = "Advance", .returnType = "System.Int32", .params = {{"steps", "System.Int32"}}}}});
        // A value type, so the unit's cursor field holds the two floats in place and not a
        // reference.
        types.push_back({.image = image,
                         .namespaze = "",
                         .name = "Cursor",
                         .kind = TypeKind::ValueType,
                         .parent = "System.ValueType",
                         .declaringType = state,
                         .flags = kNestedStruct,
                         .fields = {{.name = "x", .type = "System.Single", .attrs = kPublicField},
                                    {.name = "y", .type = "System.Single", .attrs = kPublicField}},
                         .methods = {{.name = "Length", .returnType = "System.Single"}}});
        // The array field is written !0[], so its element type is known only once T is given.
        types.push_back(
            {.image = image,
             .namespaze = keep(g.namespaze),
             .name = keep(g.poolName),
             .parent = "System.Object",
             .flags = kClass,
             .genericParams = {"T"},
             .fields = {{.name = "_items", .type = "!0[]"},
                        {.name = "_last", .type = "!0"},
                        {.name = "_count", .type = "System.Int32"}},
             .methods = {constructor(),
                         {.name = "Get", .returnType = "!0"},
                         {.name = "Release", .returnType = "System.Void", .params = {{"item", "!0"}}},
                         {.name = "get_Count", .returnType = "System.Int32", .flags = kAccessor}},
             .properties = {{.name = "Count", .getter = "get_Count"}}});
        // The fifth and last type of the group, also held in place by the unit's stats field.
        types.push_back({.image = image,
                         .namespaze = keep(g.namespaze),
                         .name = keep(g.statsName),
                         .kind = TypeKind::ValueType,
                         .parent = "System.ValueType",
                         .flags = kStruct,
                         .fields = {{.name = "min", .type = "System.Single", .attrs = kPublicField},
                                    {.name = "max", .type = "System.Single", .attrs = kPublicField},
                                    {.name = "samples", .type = "System.Int32", .attrs = kPublicField}},
                         .methods = {{.name = "Span", .returnType = "System.Single"}}});
    }
}

// Takes k = 0, 4, 8 and so on, so 10 groups would give 3 instances. Only the instance over the
// unit is listed, not the one over int.
void addGeneratedPrebuiltGenericInstances(std::vector<const char*>& instances) {
    for (int k = 0; k < kGeneratedTypeCount / kTypesPerGroup; k += 4) {
        Group g = group(k);
        // The text must be spelled exactly as in the type of the unit's pool field, so that both
        // name the same instance.
        instances.push_back(keep(g.pool + "<" + g.unit + ">"));
    }
}

} // namespace emberline::sim::runtime
