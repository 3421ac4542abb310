/* The class of a type as GCC compiles it, with an export that sets an argument
 * before its branch (as later runtimes' il2cpp_class_from_il2cpp_type does).
 * With DENSE, the runtime's cases: a switch through a table of signed bytes
 * (loaded unsigned, sign-extended in the add) relative to an ADR anchor, the
 * default return laid out before the table; without, a few cases: a tree of
 * compares. The doctor's step 6 must take GetClass either way. */

struct Type {
    void* data;
    short attrs;
    unsigned char type;
};

extern void* classOf(const struct Type*);
extern void* arrayClassOf(const struct Type*);
extern void* pointerClassOf(const struct Type*);
extern void* genericClass(void*);

__attribute__((noinline)) void* GetClass(void** genericInstance) { return genericClass(*genericInstance); }

__attribute__((noinline)) void* FromIl2CppType(const struct Type* type, int throwOnError) {
    switch (type->type) {
    case 0x01:
    case 0x02:
    case 0x08:
#ifdef DENSE
    case 0x03:
    case 0x04:
    case 0x05:
    case 0x06:
    case 0x07:
    case 0x09:
    case 0x0a:
    case 0x0b:
    case 0x0c:
    case 0x0d:
    case 0x0e:
    case 0x18:
    case 0x19:
    case 0x1c:
#endif
        return classOf(type);
    case 0x0f:
        return pointerClassOf(type);
    case 0x11:
    case 0x12:
        return classOf(type);
    case 0x14:
    case 0x1d:
        return arrayClassOf(type);
    case 0x15:
        return GetClass(type->data);
    case 0x1e:
        return classOf(type);
    default:
        return throwOnError ? (void*)0 : (void*)type;
    }
}

__attribute__((visibility("default"))) void* il2cpp_class_from_il2cpp_type(const struct Type* type) {
    return FromIl2CppType(type, 1);
}
