// The global metadata block and the metadata registration, built from the
// program's description at start-up as a real runtime loads them from the
// game's metadata file and its code registration.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "runtime-internal.hpp"

extern "C" {
// These globals stay null or zero until Sim_LoadGlobalMetadata has finished the block and points
// them at it. The used attribute makes the compiler emit them even where it sees no reader.
SIM_RUNTIME_INTERNAL __attribute__((used)) const Il2CppGlobalMetadataHeader* s_GlobalMetadataHeader = nullptr;
SIM_RUNTIME_INTERNAL __attribute__((used)) const Il2CppMetadataRegistration* s_Il2CppMetadataRegistration =
    nullptr;
SIM_RUNTIME_INTERNAL __attribute__((used)) const void* s_GlobalMetadata = nullptr;
// One class pointer per type definition, indexed like the definitions in the block. It is
// allocated zeroed, so a null entry means that no class has been stored for that definition yet.
SIM_RUNTIME_INTERNAL __attribute__((used)) Il2CppClass** s_TypeInfoDefinitionTable = nullptr;
SIM_RUNTIME_INTERNAL __attribute__((used)) int32_t s_TypeInfoDefinitionCount = 0;
}

namespace emberline::sim::runtime {

// The one state object is constructed on the first call, so code that runs during static
// initialisation in another file can use it without depending on the order in which files are
// initialised.
Runtime& runtime() {
    static Runtime instance;
    return instance;
}

namespace {

// Token tables (ECMA-335 metadata table numbers).
constexpr uint32_t kTypeDefToken = 0x02000000;
// A token carries its table in the top byte and a row, counted from 1 within one image, in the
// lower 24 bits: the fifth field of an image is 0x04000005. Rows restart for each image, so a
// token identifies a member only together with its image.
constexpr uint32_t kFieldToken = 0x04000000;
constexpr uint32_t kMethodToken = 0x06000000;
constexpr uint32_t kParamToken = 0x08000000;
constexpr uint32_t kEventToken = 0x14000000;
constexpr uint32_t kPropertyToken = 0x17000000;

// The sections of the block while it is being built.
struct Sections {
    // Null-terminated texts laid end to end. A StringIndex is a byte offset into this, not an
    // ordinal: after "", "Foo" and "Bar" are added in that order, their indices are 0, 1 and 5.
    std::string strings;
    std::unordered_map<std::string, StringIndex> stringIndices;
    // Holds one record per declaration, in declaration order, so a declaration's position is also
    // its definition index everywhere in this build.
    std::vector<Il2CppTypeDefinition> typeDefinitions;
    std::vector<Il2CppGenericContainer> genericContainers;
    std::vector<Il2CppGenericParameter> genericParameters;
    std::vector<TypeDefinitionIndex> nestedTypes;
    std::vector<TypeIndex> interfaces;
    std::vector<TypeDefinitionIndex> exportedTypes;
    std::vector<MetadataFieldDefinition> fields;
    std::vector<MetadataMethodDefinition> methods;
    std::vector<MetadataParameterDefinition> parameters;
    std::vector<MetadataPropertyDefinition> properties;
    std::vector<MetadataEventDefinition> events;
    // Each range names a token and a run of entries in attributeTypes. An image owns a contiguous
    // run of ranges, in ascending token order.
    std::vector<MetadataCustomAttributeTypeRange> attributeRanges;
    std::vector<TypeIndex> attributeTypes;
    std::vector<MetadataImageDefinition> images;

    // Gives equal texts the same index, so a text can be looked up again later simply by adding it
    // again. A text first added after the strings section is copied into the block gets an index
    // that points past that section's data.
    StringIndex string(std::string_view text) {
        auto found = stringIndices.find(std::string(text));
        if (found != stringIndices.end()) return found->second;
        auto index = static_cast<StringIndex>(strings.size());
        strings.append(text);
        strings.push_back('\0');
        stringIndices.emplace(std::string(text), index);
        return index;
    }
};

// Reports a mistake in the program's description by throwing. Being noreturn, it can also end a
// function that returns a value, as in methodIndexByName.
[[noreturn]] void contentError(const std::string& what) {
    throw std::logic_error("runtime content: " + what);
}

// Resolves the program's type references to shared type records.
class TypeReferences {
public:
    // Registers every declaration under its plain full name and under "[assembly]name". Because
    // emplace leaves an existing key alone, two images may declare the same full name: the plain
    // key stays with the earlier declaration and the later one is still reachable through its
    // qualified key. The images are kept by reference and must outlive this object.
    TypeReferences(const std::vector<TypeDeclaration>& declarations,
                   const std::vector<ImageDeclaration>& images)
        : images_(images) {
        for (size_t i = 0; i < declarations.size(); ++i) {
            std::string full = fullName(declarations[i]);
            auto index = static_cast<int32_t>(i);
            byName_.emplace(full, index); // the first image's wins
            byName_.emplace(qualified(static_cast<int>(declarations[i].image), full), index);
            fullNames_.push_back(full);
        }
    }

    // A nested type is named after its declaring type, without the image prefix and without a
    // namespace of its own: "Inner" declared in "[A]N.Outer" becomes "N.Outer/Inner". Deeper
    // nesting works the same way when declaringType is itself written with slashes.
    static std::string fullName(const TypeDeclaration& declaration) {
        if (declaration.declaringType) return stripImage(declaration.declaringType) + "/" + declaration.name;
        if (!*declaration.namespaze) return declaration.name;
        return std::string(declaration.namespaze) + "." + declaration.name;
    }

    // The definition a name refers to from `image`: the image's own first.
    int32_t definition(std::string_view reference, int image) const {
        std::string name(reference);
        // A reference that names its assembly is looked up exactly as written and has no fallback,
        // so "[A]N.T" fails if A does not declare it, even when another image does.
        if (!name.empty() && name[0] == '[') return lookup(name);
        // The first lookup is allowed to miss and gives -1; only the second, by plain name over
        // all images, throws. The result is therefore a valid definition index whenever this
        // returns.
        int32_t own = lookup(qualified(image, name), false);
        return own >= 0 ? own : lookup(name);
    }

    // Where a reference is written, which decides what it means: the image is searched first for
    // names, and the containers give "!n" and "!!n" their parameters. A container of -1 means
    // there are no such parameters, and using one is an error.
    struct Context {
        int image;
        GenericContainerIndex typeContainer = -1;
        GenericContainerIndex methodContainer = -1;
    };

    // Parses one whole reference; text left over is an error, not ignored. The text and position
    // are members shared with the helpers, so a second parse must not start while one is running.
    // Nested types recurse through parseType, which continues at the current position.
    const Il2CppType* parse(std::string_view text, const Context& context, uint16_t attrs = 0) {
        text_ = text;
        position_ = 0;
        const Il2CppType* type = parseType(context);
        if (position_ != text_.size()) contentError("trailing text in type reference " + std::string(text));
        if (attrs) {
            // Attributes are part of the type record, so they go on a copy that is interned
            // separately. Setting them on the parsed record would change it for every other
            // reference that shares it.
            Il2CppType copy = *type;
            copy.attrs = attrs;
            type = internType(copy);
        }
        return type;
    }

    // Two entries per definition: definition i has its by-value type at 2i and its by-reference
    // type at 2i + 1. The entries must all be added, in declaration order, before anything is
    // parsed, because parseType reads this list.
    const std::vector<const Il2CppType*>& definitionTypes() const { return definitionTypes_; }
    void addDefinitionType(const Il2CppType* type) { definitionTypes_.push_back(type); }

private:
    static std::string stripImage(std::string_view name) {
        if (!name.empty() && name[0] == '[') name.remove_prefix(name.find(']') + 1);
        return std::string(name);
    }

    std::string qualified(int image, const std::string& full) const {
        return "[" + std::string(images_[image].assemblyName) + "]" + full;
    }

    int32_t lookup(const std::string& name, bool required = true) const {
        auto found = byName_.find(name);
        if (found != byName_.end()) return found->second;
        if (required) contentError("no type named " + name);
        return -1;
    }

    // The characters that end a type name. A space is not among them and so becomes part of a
    // name; spaces are skipped only before a type and after a complete generic argument. Write
    // "A,B" or "A, B", with nothing between a name and its comma.
    static bool nameCharacter(char c) {
        return c != '<' && c != '>' && c != ',' && c != '[' && c != '*' && c != '&';
    }

    void skipSpaces() {
        while (position_ < text_.size() && text_[position_] == ' ')
            ++position_;
    }

    // Consumes the character only if it is next, and otherwise leaves the position alone, so
    // callers can try one alternative after another.
    bool take(char c) {
        if (position_ < text_.size() && text_[position_] == c) {
            ++position_;
            return true;
        }
        return false;
    }

    int32_t number() {
        size_t start = position_;
        while (position_ < text_.size() && text_[position_] >= '0' && text_[position_] <= '9')
            ++position_;
        if (start == position_) contentError("a parameter number expected in " + std::string(text_));
        return std::atoi(std::string(text_.substr(start, position_ - start)).c_str());
    }

    // Recursive descent over the shared position: first a generic parameter or a named type with
    // optional arguments, then suffixes applied from left to right. "N.A[]&" gives the type N.A,
    // then an array of it, then a reference to that array. Each step interns its result before the
    // next one wraps it.
    const Il2CppType* parseType(const Context& context) {
        skipSpaces();
        const Il2CppType* type = nullptr;
        if (take('!')) {
            // One mark means a parameter of the type and two mean one of the method, so "!!0" is
            // the first parameter of the method.
            bool method = take('!');
            GenericContainerIndex container = method ? context.methodContainer : context.typeContainer;
            if (container < 0)
                contentError("generic parameter outside a generic definition: " + std::string(text_));
            Il2CppType parameter = {};
            parameter.type = method ? IL2CPP_TYPE_MVAR : IL2CPP_TYPE_VAR;
            // The index is global over all containers. If the container's parameters start at 2,
            // "!1" gives parameter 3. The container is read through the pointer to the vector on
            // each use, because the vector still grows while methods are being processed.
            parameter.data.genericParameterIndex =
                containers_->at(container).genericParameterStart + number();
            type = internType(parameter);
        } else {
            size_t start = position_;
            // Steps over an "[assembly]" prefix as part of the name. It has to be handled before
            // the name loop, which would otherwise stop at the bracket and leave it to be read as
            // an array suffix.
            if (take('[')) {
                while (position_ < text_.size() && text_[position_] != ']')
                    ++position_;
                ++position_;
            }
            while (position_ < text_.size() && nameCharacter(text_[position_]))
                ++position_;
            int32_t index = definition(text_.substr(start, position_ - start), context.image);
            // definition() throws instead of returning -1 here, so the index is valid to double.
            // The even entry is the by-value type; a reference is made only by an "&" suffix.
            type = definitionTypes_.at(static_cast<size_t>(index) * 2);
            if (take('<')) {
                std::vector<const Il2CppType*> arguments;
                // Each argument is a complete type with its own suffixes and arguments. In
                // "A<B<C>,D[]>" the inner call consumes the first ">", the comma starts the next
                // argument, and the last ">" closes the outer list.
                do {
                    arguments.push_back(parseType(context));
                    skipSpaces();
                } while (take(','));
                if (!take('>')) contentError("unclosed generic arguments in " + std::string(text_));
                Il2CppType instance = {};
                instance.type = IL2CPP_TYPE_GENERICINST;
                instance.data.generic_class = genericClassFor(index, arguments);
                type = internType(instance);
            }
        }
        for (;;) {
            if (take('[')) {
                // The rank is one more than the number of commas: "[]" is 1 and "[,]" is 2. Only
                // rank 1 without commas becomes the single-dimension array kind, which stores its
                // element type directly; higher ranks need a shape record.
                uint8_t rank = 1;
                while (take(','))
                    ++rank;
                if (!take(']')) contentError("unclosed array rank in " + std::string(text_));
                Il2CppType array = {};
                if (rank == 1) {
                    array.type = IL2CPP_TYPE_SZARRAY;
                    array.data.type = type;
                } else {
                    Il2CppArrayType shape = {type, rank, 0, 0, nullptr, nullptr};
                    array.type = IL2CPP_TYPE_ARRAY;
                    array.data.array = &shape;
                    // Interned inside this block because data.array points at shape, which ceases
                    // to exist when the block ends.
                    type = internType(array);
                    continue;
                }
                type = internType(array);
            } else if (take('*')) {
                Il2CppType pointer = {};
                pointer.type = IL2CPP_TYPE_PTR;
                pointer.data.type = type;
                type = internType(pointer);
            } else if (take('&')) {
                // A reference is the same record with the byref flag set, not a wrapper around it
                // as a pointer or array is. The copy keeps the shared by-value record unchanged.
                Il2CppType reference = *type;
                reference.byref = 1;
                type = internType(reference);
            } else {
                return type;
            }
        }
    }

public:
    const std::vector<Il2CppGenericContainer>* containers_ = nullptr;

private:
    const std::vector<ImageDeclaration>& images_;
    std::unordered_map<std::string, int32_t> byName_;
    std::vector<std::string> fullNames_;
    std::vector<const Il2CppType*> definitionTypes_; // byval, byref of each definition
    std::string_view text_;
    size_t position_ = 0;
};

// A code given in the declaration wins; IL2CPP_TYPE_END marks that none was given. Otherwise
// structs and enums share the value type code and everything else is a class.
Il2CppTypeEnum typeCodeOf(const TypeDeclaration& declaration) {
    if (declaration.typeCode != IL2CPP_TYPE_END) return declaration.typeCode;
    return declaration.kind == TypeKind::ValueType || declaration.kind == TypeKind::Enum
               ? IL2CPP_TYPE_VALUETYPE
               : IL2CPP_TYPE_CLASS;
}

// The position within the type's own method list, not in the global table; the record itself is at
// methodStart plus this. A null name gives -1 for an absent accessor, an unknown name throws, and
// with overloads the first match is taken.
int32_t methodIndexByName(const TypeDeclaration& declaration, const char* name) {
    if (!name) return -1;
    for (size_t i = 0; i < declaration.methods.size(); ++i)
        if (std::strcmp(declaration.methods[i].name, name) == 0) return static_cast<int32_t>(i);
    contentError(std::string("no method ") + name + " in " + declaration.name);
}

template <typename T>
int32_t appendSection(std::vector<uint8_t>& block, const T* data, size_t count, int32_t& sizeField) {
    // Pads to an 8-byte boundary so that the records can later be read in place through typed
    // pointers: a block of 13 bytes grows to 16 before the section begins. The padding is not
    // counted in either section's size.
    while (block.size() % 8)
        block.push_back(0);
    auto offset = static_cast<int32_t>(block.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(data);
    block.insert(block.end(), bytes, bytes + count * sizeof(T));
    // The header fields called counts hold bytes, not records. A reader has to divide by the
    // record size, so three 8-byte records are stored as 24.
    sizeField = static_cast<int32_t>(count * sizeof(T));
    return offset;
}

template <typename T>
int32_t appendSection(std::vector<uint8_t>& block, const std::vector<T>& section, int32_t& sizeField) {
    return appendSection(block, section.data(), section.size(), sizeField);
}

// Works in passes whose order matters: the definitions' own types, the containers of generic
// types, the members, the nested and image ranges, and the prebuilt instances. Only then are the
// sections copied into one block, and last the images and assemblies are filled from it. It
// appends to the shared runtime state, so it must run only once.
void buildMetadata() {
    Runtime& state = runtime();
    const std::vector<TypeDeclaration>& declarations = contentTypes();
    const std::vector<ImageDeclaration>& images = contentImages();
    Sections sections;
    // Added first so that index 0 is the empty string; types in the global namespace then get a
    // namespace index of 0.
    sections.string("");
    TypeReferences references(declarations, images);
    references.containers_ = &sections.genericContainers;

    // Every definition's own types, and the images' ranges.
    std::vector<int32_t> imageFirst(kImageCount, -1), imageCount(kImageCount, 0);
    for (size_t i = 0; i < declarations.size(); ++i) {
        const TypeDeclaration& declaration = declarations[i];
        int image = static_cast<int>(declaration.image);
        if (imageFirst[image] < 0) imageFirst[image] = static_cast<int32_t>(i);
        // An image describes its types as a start and a count, so they must be adjacent. If an
        // image starts at 3 and has 2 types so far, its next type must be declaration 5; any other
        // position is rejected.
        if (imageFirst[image] + imageCount[image] != static_cast<int32_t>(i))
            contentError(std::string("types of one image must be together: ") + declaration.name);
        ++imageCount[image];
        Il2CppType byval = {};
        byval.data.klassIndex = static_cast<TypeDefinitionIndex>(i);
        byval.type = typeCodeOf(declaration);
        // These are interned for all declarations before any reference is parsed, so a type may
        // refer to one that is declared later.
        references.addDefinitionType(internType(byval));
        Il2CppType byref = byval;
        byref.byref = 1;
        references.addDefinitionType(internType(byref));
    }
    // The registration's types only grow while the block is built: each lookup
    // indexes the ones added since the last.
    std::unordered_map<const Il2CppType*, TypeIndex> typeIndices;
    size_t typesIndexed = 0;
    // Looks types up by address, not by content: the pointer has to be a record listed in
    // state.types, and an equal copy held elsewhere is an error.
    auto typeIndexOf = [&](const Il2CppType* type) -> TypeIndex {
        for (; typesIndexed < state.types.size(); ++typesIndexed)
            typeIndices.emplace(state.types[typesIndexed], static_cast<TypeIndex>(typesIndexed));
        auto found = typeIndices.find(type);
        if (found == typeIndices.end()) contentError("a type outside the registration");
        return found->second;
    };

    // Generic containers of the generic types.
    std::vector<GenericContainerIndex> typeContainers(declarations.size(), -1);
    for (size_t i = 0; i < declarations.size(); ++i) {
        if (declarations[i].genericParams.empty()) continue;
        auto container = static_cast<GenericContainerIndex>(sections.genericContainers.size());
        typeContainers[i] = container;
        auto start = static_cast<GenericParameterIndex>(sections.genericParameters.size());
        // The parameters follow in one run beginning at start, and the container must be pushed at
        // the index just recorded. The third value is 0 for a type's container and 1 for a
        // method's; the owner index is a type or a method index accordingly.
        sections.genericContainers.push_back(
            {static_cast<int32_t>(i), static_cast<int32_t>(declarations[i].genericParams.size()), 0, start});
        for (size_t p = 0; p < declarations[i].genericParams.size(); ++p)
            sections.genericParameters.push_back({container,
                                                  sections.string(declarations[i].genericParams[p]), 0, 0,
                                                  static_cast<uint16_t>(p), 0});
    }

    // Rows of each image's member tables, for tokens.
    uint32_t fieldRows[kImageCount] = {}, methodRows[kImageCount] = {}, paramRows[kImageCount] = {},
             propertyRows[kImageCount] = {}, eventRows[kImageCount] = {};
    // An ordered map, so that each image's attribute ranges come out sorted by token. Types,
    // fields and methods are added to it in declaration order, which is not token order.
    std::vector<std::map<uint32_t, std::vector<TypeIndex>>> attributesByToken(kImageCount);
    auto attributeTypes = [&](const std::vector<const char*>& names, const TypeReferences::Context& context) {
        std::vector<TypeIndex> indices;
        for (const char* name : names)
            indices.push_back(typeIndexOf(references.parse(name, context)));
        return indices;
    };

    // Sized once before the loop, so the references to its entries taken below are never
    // invalidated by growth.
    state.definitions.resize(declarations.size());
    std::vector<std::vector<TypeDefinitionIndex>> nested(declarations.size());
    for (size_t i = 0; i < declarations.size(); ++i) {
        const TypeDeclaration& declaration = declarations[i];
        int image = static_cast<int>(declaration.image);
        TypeDefinitionInfo& info = state.definitions[i];
        info.declaration = &declaration;
        info.image = image;
        TypeReferences::Context context{image, typeContainers[i], -1};

        Il2CppTypeDefinition definition = {};
        definition.nameIndex = sections.string(declaration.name);
        definition.namespaceIndex = sections.string(declaration.namespaze);
        definition.byvalTypeIndex = typeIndexOf(references.definitionTypes()[i * 2]);
        definition.byrefTypeIndex = typeIndexOf(references.definitionTypes()[i * 2 + 1]);
        definition.declaringTypeIndex = -1;
        if (declaration.declaringType) {
            int32_t declaring = references.definition(declaration.declaringType, image);
            definition.declaringTypeIndex =
                typeIndexOf(references.definitionTypes()[static_cast<size_t>(declaring) * 2]);
            // Only collected here, because a declaring type's nested types may be spread over the
            // declarations. A later pass writes them out as one run per declaring type.
            nested[static_cast<size_t>(declaring)].push_back(static_cast<TypeDefinitionIndex>(i));
        }
        definition.parentIndex =
            declaration.parent ? typeIndexOf(references.parse(declaration.parent, context)) : -1;
        definition.elementTypeIndex =
            declaration.enumBase ? typeIndexOf(references.parse(declaration.enumBase, context)) : -1;
        definition.rgctxStartIndex = -1;
        definition.genericContainerIndex = typeContainers[i];
        definition.flags = declaration.flags;
        definition.vtableStart = -1;
        definition.interfaceOffsetsStart = -1;
        // The row is relative to the image's first type and starts at 1: if the image begins at
        // definition 5, definition 7 gets token 0x02000003.
        definition.token =
            kTypeDefToken | static_cast<uint32_t>(static_cast<int32_t>(i) - imageFirst[image] + 1);

        definition.interfacesStart = static_cast<InterfacesIndex>(sections.interfaces.size());
        for (const char* interface : declaration.interfaces)
            sections.interfaces.push_back(typeIndexOf(references.parse(interface, context)));
        definition.interfaces_count = static_cast<uint16_t>(declaration.interfaces.size());

        // The start is taken before any field is added, so a type without fields still gets a
        // valid position with a count of 0. The methods, properties, events and interfaces follow
        // the same pattern.
        definition.fieldStart = static_cast<FieldIndex>(sections.fields.size());
        for (const FieldDeclaration& field : declaration.fields) {
            uint32_t token = kFieldToken | ++fieldRows[image];
            sections.fields.push_back({sections.string(field.name),
                                       typeIndexOf(references.parse(field.type, context, field.attrs)),
                                       token});
            // The offset and initial value have no place in the block's field record, so they are
            // kept here. Entry k belongs to the record at fieldStart + k, which holds only while
            // both lists are filled in the same order.
            info.fields.push_back({field.offset, field.initial, attributeTypes(field.attributes, context)});
            if (!field.attributes.empty()) attributesByToken[image][token] = info.fields.back().attributes;
        }
        definition.field_count = static_cast<uint16_t>(declaration.fields.size());

        definition.methodStart = static_cast<MethodIndex>(sections.methods.size());
        for (const MethodDeclaration& method : declaration.methods) {
            auto methodIndex = static_cast<MethodIndex>(sections.methods.size());
            // A copy, so that "!!n" resolves for this method alone and the next method starts
            // without a method container. The container has to exist before the return and
            // parameter types are parsed, since they may use it.
            TypeReferences::Context methodContext = context;
            if (!method.genericParams.empty()) {
                auto container = static_cast<GenericContainerIndex>(sections.genericContainers.size());
                methodContext.methodContainer = container;
                auto start = static_cast<GenericParameterIndex>(sections.genericParameters.size());
                sections.genericContainers.push_back(
                    {methodIndex, static_cast<int32_t>(method.genericParams.size()), 1, start});
                for (size_t p = 0; p < method.genericParams.size(); ++p)
                    sections.genericParameters.push_back({container, sections.string(method.genericParams[p]),
                                                          0, 0, static_cast<uint16_t>(p), 0});
            }
            MetadataMethodDefinition record = {};
            record.nameIndex = sections.string(method.name);
            record.declaringType = static_cast<TypeDefinitionIndex>(i);
            record.returnType = typeIndexOf(references.parse(method.returnType, methodContext));
            record.parameterStart = static_cast<ParameterIndex>(sections.parameters.size());
            record.genericContainerIndex = methodContext.methodContainer;
            // Both indices equal the method's position in the whole table, so each method has an
            // entry of its own for code and for its invoker, not one shared by signature.
            record.methodIndex = methodIndex;
            record.invokerIndex = methodIndex;
            record.reversePInvokeWrapperIndex = -1;
            record.rgctxStartIndex = -1;
            record.token = kMethodToken | ++methodRows[image];
            record.flags = method.flags;
            record.slot = kNoSlot;
            record.parameterCount = static_cast<uint16_t>(method.params.size());
            for (const ParameterDeclaration& param : method.params)
                sections.parameters.push_back(
                    {sections.string(param.name), kParamToken | ++paramRows[image],
                     typeIndexOf(references.parse(param.type, methodContext, param.attrs))});
            sections.methods.push_back(record);
            // Keeps the compiled code beside the block, in the same order as the method records,
            // so entry k belongs to methodStart + k.
            info.methods.push_back({method.compiled, attributeTypes(method.attributes, methodContext)});
            if (!method.attributes.empty())
                attributesByToken[image][record.token] = info.methods.back().attributes;
        }
        definition.method_count = static_cast<uint16_t>(declaration.methods.size());

        definition.propertyStart = static_cast<PropertyIndex>(sections.properties.size());
        for (const PropertyDeclaration& property : declaration.properties) {
            // Accessors are stored relative to the type's first method: with methodStart 40, a
            // getter index of 2 means method 42. A missing accessor is -1.
            int32_t getter = methodIndexByName(declaration, property.getter);
            int32_t setter = methodIndexByName(declaration, property.setter);
            sections.properties.push_back(
                {sections.string(property.name), getter, setter, 0, kPropertyToken | ++propertyRows[image]});
            info.properties.push_back({getter, setter});
        }
        definition.property_count = static_cast<uint16_t>(declaration.properties.size());

        definition.eventStart = static_cast<EventIndex>(sections.events.size());
        for (const EventDeclaration& event : declaration.events) {
            int32_t adder = methodIndexByName(declaration, event.adder);
            int32_t remover = methodIndexByName(declaration, event.remover);
            sections.events.push_back({sections.string(event.name),
                                       typeIndexOf(references.parse(event.type, context)), adder, remover, -1,
                                       kEventToken | ++eventRows[image]});
            info.events.push_back({adder, remover});
        }
        definition.event_count = static_cast<uint16_t>(declaration.events.size());

        info.attributes = attributeTypes(declaration.attributes, context);
        if (!info.attributes.empty()) attributesByToken[image][definition.token] = info.attributes;

        bool valueType = declaration.kind == TypeKind::ValueType || declaration.kind == TypeKind::Enum;
        // Bit 0 marks a value type and bit 1 an enum. A class gives 0, a struct 1 and an enum 3,
        // since an enum is a value type too.
        definition.bitfield = (valueType ? 1u : 0u) | (declaration.kind == TypeKind::Enum ? 2u : 0u);
        sections.typeDefinitions.push_back(definition);
    }

    // Nested types, in each declaring type's own range.
    for (size_t i = 0; i < declarations.size(); ++i) {
        Il2CppTypeDefinition& definition = sections.typeDefinitions[i];
        // Set only now that every declaration has been seen. Each type gets the run from the
        // current end of the list, so the runs neither overlap nor leave gaps.
        definition.nestedTypesStart = static_cast<NestedTypeIndex>(sections.nestedTypes.size());
        definition.nested_type_count = static_cast<uint16_t>(nested[i].size());
        sections.nestedTypes.insert(sections.nestedTypes.end(), nested[i].begin(), nested[i].end());
    }

    // Images: exported types and custom attribute ranges.
    for (int image = 0; image < kImageCount; ++image) {
        MetadataImageDefinition record = {};
        record.nameIndex = sections.string(images[image].name);
        // The result is not needed yet, but the text must be in the string section before it is
        // copied into the block. The assembly name is looked up again after that, and would
        // otherwise get an index beyond the copied strings.
        sections.string(images[image].assemblyName);
        record.assemblyIndex = image;
        // Remains -1, with a count of 0, for an image that declares no types.
        record.typeStart = imageFirst[image];
        record.typeCount = static_cast<uint32_t>(imageCount[image]);
        record.exportedTypeStart = static_cast<int32_t>(sections.exportedTypes.size());
        // A null name still takes up an entry, as -1, so the later entries keep their positions.
        for (const char* exported : images[image].exportedTypes)
            sections.exportedTypes.push_back(exported ? references.definition(exported, image) : -1);
        record.exportedTypeCount = static_cast<uint32_t>(images[image].exportedTypes.size());
        record.entryPointIndex = -1;
        record.token = 1;
        record.customAttributeStart = static_cast<CustomAttributeIndex>(sections.attributeRanges.size());
        for (const auto& [token, types] : attributesByToken[image]) {
            sections.attributeRanges.push_back({token, static_cast<int32_t>(sections.attributeTypes.size()),
                                                static_cast<int32_t>(types.size())});
            sections.attributeTypes.insert(sections.attributeTypes.end(), types.begin(), types.end());
        }
        record.customAttributeCount = static_cast<uint32_t>(sections.attributeRanges.size()) -
                                      static_cast<uint32_t>(record.customAttributeStart);
        sections.images.push_back(record);
    }

    // Generic instances a running game has already made.
    for (const char* instance : contentPrebuiltGenericInstances()) {
        // Resolved as if written in image 0 and outside any generic definition, so an instance
        // must name concrete arguments; "!0" here is an error. Parsing also creates the records,
        // which must happen before the registration's counts are taken.
        const Il2CppType* type = references.parse(instance, {0});
        if (type->type != IL2CPP_TYPE_GENERICINST)
            contentError(std::string("not a generic instance: ") + instance);
        state.prebuiltGenericClasses.push_back(type->data.generic_class);
    }

    // The block: the header, then the sections.
    std::vector<uint8_t> block(sizeof(Il2CppGlobalMetadataHeader), 0);
    Il2CppGlobalMetadataHeader header = {};
    header.sanity = static_cast<int32_t>(IL2CPP_GLOBAL_METADATA_SANITY);
    header.version = IL2CPP_GLOBAL_METADATA_VERSION;
    // Both literal sections point just past the header and their sizes stay 0: this program has no
    // string literals in the block.
    header.stringLiteralOffset = header.stringLiteralDataOffset = static_cast<int32_t>(block.size());
    header.stringOffset =
        appendSection(block, sections.strings.data(), sections.strings.size(), header.stringCount);
    header.eventsOffset = appendSection(block, sections.events, header.eventsCount);
    header.propertiesOffset = appendSection(block, sections.properties, header.propertiesCount);
    header.methodsOffset = appendSection(block, sections.methods, header.methodsCount);
    header.parametersOffset = appendSection(block, sections.parameters, header.parametersCount);
    header.fieldsOffset = appendSection(block, sections.fields, header.fieldsCount);
    header.genericParametersOffset =
        appendSection(block, sections.genericParameters, header.genericParametersCount);
    header.genericContainersOffset =
        appendSection(block, sections.genericContainers, header.genericContainersCount);
    header.nestedTypesOffset = appendSection(block, sections.nestedTypes, header.nestedTypesCount);
    header.interfacesOffset = appendSection(block, sections.interfaces, header.interfacesCount);
    header.typeDefinitionsOffset =
        appendSection(block, sections.typeDefinitions, header.typeDefinitionsCount);
    header.imagesOffset = appendSection(block, sections.images, header.imagesCount);
    header.attributesInfoOffset = appendSection(block, sections.attributeRanges, header.attributesInfoCount);
    header.attributeTypesOffset = appendSection(block, sections.attributeTypes, header.attributeTypesCount);
    header.exportedTypeDefinitionsOffset =
        appendSection(block, sections.exportedTypes, header.exportedTypeDefinitionsCount);
    // Sections this program has nothing in start at the end, empty.
    auto end = static_cast<int32_t>(block.size());
    for (int32_t* offset :
         {&header.parameterDefaultValuesOffset, &header.fieldDefaultValuesOffset,
          &header.fieldAndParameterDefaultValueDataOffset, &header.fieldMarshaledSizesOffset,
          &header.genericParameterConstraintsOffset, &header.vtableMethodsOffset,
          &header.interfaceOffsetsOffset, &header.rgctxEntriesOffset, &header.assembliesOffset,
          &header.metadataUsageListsOffset, &header.metadataUsagePairsOffset, &header.fieldRefsOffset,
          &header.referencedAssembliesOffset, &header.unresolvedVirtualCallParameterTypesOffset,
          &header.unresolvedVirtualCallParameterRangesOffset, &header.windowsRuntimeTypeNamesOffset})
        *offset = end;
    std::memcpy(block.data(), &header, sizeof header);

    state.metadataSize = block.size();
    // The finished block moves to memory of its own, since the vector is released on return. Names
    // and records are handed out as pointers into this copy, so it must stay in place as long as
    // they are used.
    state.metadata = static_cast<uint8_t*>(std::malloc(block.size()));
    std::memcpy(state.metadata, block.data(), block.size());
    state.header = reinterpret_cast<Il2CppGlobalMetadataHeader*>(state.metadata);

    // The images and assemblies, in the domain's order.
    for (int image = 0; image < kImageCount; ++image) {
        const ImageDeclaration& declaration = images[image];
        const MetadataImageDefinition& record = sections.images[image];
        Il2CppImage& target = state.images[image];
        Il2CppAssembly& assembly = state.assemblies[image];
        // metadataString reads through state.metadata and state.header, which is why this loop
        // comes after both are set. The names are pointers into the block, not copies.
        target.name = metadataString(record.nameIndex);
        target.nameNoExt = metadataString(sections.string(declaration.assemblyName));
        target.assembly = &assembly;
        target.typeStart = record.typeStart;
        target.typeCount = record.typeCount;
        target.exportedTypeStart = record.exportedTypeStart;
        target.exportedTypeCount = record.exportedTypeCount;
        target.customAttributeStart = record.customAttributeStart;
        target.customAttributeCount = record.customAttributeCount;
        target.entryPointIndex = -1;
        target.token = record.token;
        // Image and assembly point at each other, and the assembly list points at the same
        // entries, so these entries must not be moved or copied elsewhere afterwards.
        assembly.image = &target;
        assembly.token = 0x20000001;
        assembly.referencedAssemblyStart = -1;
        assembly.aname.name = target.nameNoExt;
        assembly.aname.culture = "";
        assembly.aname.hash_alg = 0x8004; // SHA1
        assembly.aname.major = declaration.version[0];
        assembly.aname.minor = declaration.version[1];
        assembly.aname.build = declaration.version[2];
        assembly.aname.revision = declaration.version[3];
        std::memcpy(assembly.aname.public_key_token, declaration.publicKeyToken,
                    sizeof declaration.publicKeyToken);
        state.assemblyList[image] = &assembly;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Reading the block, by the header's offsets as the framework does

namespace {
// A negative index, the block's mark for "none", gives null, as does a block that is not built
// yet. The upper end is not checked, so the caller must stay within the section. The index is
// widened before the multiplication so that the offset is not computed in 32 bits.
template <typename T>
const T* recordAt(int32_t sectionOffset, int32_t index) {
    if (index < 0 || !runtime().metadata) return nullptr;
    return reinterpret_cast<const T*>(runtime().metadata + sectionOffset +
                                      static_cast<int64_t>(index) * sizeof(T));
}
} // namespace

const Il2CppTypeDefinition* typeDefinitionAt(int32_t index) {
    // The count is 0 until loading has finished, so before that every non-negative index gives
    // null.
    if (index >= s_TypeInfoDefinitionCount) return nullptr;
    return recordAt<Il2CppTypeDefinition>(runtime().header->typeDefinitionsOffset, index);
}
// The index must be one taken from a record, as no range is checked. Equal texts share one index
// and therefore one address; the result belongs to the block and must not be freed.
const char* metadataString(StringIndex index) {
    return reinterpret_cast<const char*>(runtime().metadata + runtime().header->stringOffset + index);
}
// Takes the index straight from a type or method record: -1 there means not generic and comes back
// as null.
const Il2CppGenericContainer* genericContainerAt(GenericContainerIndex index) {
    return recordAt<Il2CppGenericContainer>(runtime().header->genericContainersOffset, index);
}
const Il2CppGenericParameter* genericParameterAt(GenericParameterIndex index) {
    return recordAt<Il2CppGenericParameter>(runtime().header->genericParametersOffset, index);
}
const MetadataFieldDefinition* fieldDefinitionAt(int32_t index) {
    return recordAt<MetadataFieldDefinition>(runtime().header->fieldsOffset, index);
}
const MetadataMethodDefinition* methodDefinitionAt(int32_t index) {
    return recordAt<MetadataMethodDefinition>(runtime().header->methodsOffset, index);
}
const MetadataParameterDefinition* parameterDefinitionAt(int32_t index) {
    return recordAt<MetadataParameterDefinition>(runtime().header->parametersOffset, index);
}
const MetadataPropertyDefinition* propertyDefinitionAt(int32_t index) {
    return recordAt<MetadataPropertyDefinition>(runtime().header->propertiesOffset, index);
}
const MetadataEventDefinition* eventDefinitionAt(int32_t index) {
    return recordAt<MetadataEventDefinition>(runtime().header->eventsOffset, index);
}
// Dereferences the entry at once, so there is no null result: the index must lie within a range
// given by a type definition's nestedTypesStart and count.
NestedTypeIndex nestedTypeAt(int32_t index) {
    return *recordAt<TypeDefinitionIndex>(runtime().header->nestedTypesOffset, index);
}
TypeIndex interfaceTypeAt(int32_t index) {
    return *recordAt<TypeIndex>(runtime().header->interfacesOffset, index);
}
TypeDefinitionIndex exportedTypeAt(int32_t index) {
    // The caller can get -1 in two ways: from a negative index, or from an entry stored as -1 for
    // an exported type with no definition.
    if (index < 0) return -1;
    return *recordAt<TypeDefinitionIndex>(runtime().header->exportedTypeDefinitionsOffset, index);
}
const Il2CppType* registrationType(TypeIndex index) {
    const Il2CppMetadataRegistration& registration = runtime().registration;
    // Bounded by the count fixed at load time, so a type interned later cannot be reached by index
    // and has to be used through its pointer.
    if (index < 0 || index >= registration.typesCount) return nullptr;
    return registration.types[index];
}
int imageOfDefinition(int32_t definition) {
    // The access is checked: an index out of range throws, and so does a negative one, which the
    // cast turns into a very large number.
    return runtime().definitions.at(static_cast<size_t>(definition)).image;
}

} // namespace emberline::sim::runtime

using namespace emberline::sim::runtime;

// Safe to call repeatedly: the first call builds and publishes everything, later ones return 1 at
// once.
extern "C" int Sim_LoadGlobalMetadata(void) {
    Runtime& state = runtime();
    if (state.metadataLoaded) return 1;
    buildMetadata();
    Il2CppMetadataRegistration& registration = state.registration;
    // The counts and array pointers are taken only after the build, which adds to these vectors
    // throughout. If a vector grew afterwards, its storage could move and the registration would
    // be left with a dangling pointer.
    registration.genericClassesCount = static_cast<int32_t>(state.genericClasses.size());
    registration.genericClasses = state.genericClasses.data();
    registration.genericInstsCount = static_cast<int32_t>(state.genericInsts.size());
    registration.genericInsts = state.genericInsts.data();
    registration.typesCount = static_cast<int32_t>(state.types.size());
    registration.types = state.types.data();
    // From here on new records stay out of the registration, which is fixed.
    state.metadataLoaded = true;

    // The type count is what opens typeDefinitionAt to lookups, so it is set only once the block,
    // the header and the registration are complete.
    s_TypeInfoDefinitionCount = static_cast<int32_t>(state.definitions.size());
    s_TypeInfoDefinitionTable =
        static_cast<Il2CppClass**>(std::calloc(state.definitions.size(), sizeof(Il2CppClass*)));
    s_GlobalMetadata = state.metadata;
    s_GlobalMetadataHeader = state.header;
    s_Il2CppMetadataRegistration = &state.registration;
    return 1;
}
