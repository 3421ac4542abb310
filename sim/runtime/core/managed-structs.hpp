#pragma once
// The instance layouts that compiled code reads and writes directly, as a code
// generator emits them. The content's field offsets and instance sizes of
// these classes are taken from here (offsetof, sizeof), so code and metadata
// agree by construction.

#include <cstddef>
#include <cstdint>

#include "il2cpp-records.hpp"

namespace emberline::sim::runtime {

// System

struct ManagedStringFields { // System.String
    Il2CppObject object;
    int32_t m_stringLength;
    Il2CppChar m_firstChar;
};
static_assert(offsetof(ManagedStringFields, m_stringLength) == offsetof(Il2CppString, length));
static_assert(offsetof(ManagedStringFields, m_firstChar) == offsetof(Il2CppString, chars));

struct ManagedListFields { // System.Collections.Generic.List`1, whatever T
    Il2CppObject object;
    Il2CppArray* _items;
    int32_t _size;
    int32_t _version;
};

// List`1/Enumerator over a reference type, the one compiled instantiation
// shared by every reference-type argument.
struct ManagedListEnumerator {
    Il2CppObject* _list;
    int32_t _index;
    Il2CppObject* _current;
};

struct ManagedDictionaryFields { // System.Collections.Generic.Dictionary`2
    Il2CppObject object;
    Il2CppArray* _buckets;
    Il2CppArray* _entries;
    int32_t _count;
    int32_t _version;
    Il2CppObject* _comparer;
};

struct ManagedDelegateFields { // System.Delegate
    Il2CppObject object;
    intptr_t method_ptr;
    Il2CppObject* m_target;
    intptr_t method;
};

// UnityEngine

struct ManagedColor { // UnityEngine.Color
    float r, g, b, a;
};

struct ManagedColorBox {
    Il2CppObject object;
    ManagedColor value;
};

struct UnityObjectFields { // UnityEngine.Object, Component, Behaviour, MonoBehaviour
    Il2CppObject object;
    intptr_t m_CachedPtr; // the engine object; 0 once destroyed
};

struct GraphicFields { // UnityEngine.UI.Graphic
    UnityObjectFields base;
    Il2CppObject* m_Material;
    ManagedColor m_Color;
    bool m_RaycastTarget;
};

struct MaskableGraphicFields { // UnityEngine.UI.MaskableGraphic
    GraphicFields base;
    bool m_Maskable;
};

struct ImageFields { // UnityEngine.UI.Image
    MaskableGraphicFields base;
    Il2CppObject* material;
    float m_FillAmount;
};

// The game

struct GameEnergyUIPanelFields {
    UnityObjectFields base;
    Il2CppObject* _energyBar; // UnityEngine.UI.Image
    float _energy;
};

struct GameEnergyCounterFields {
    UnityObjectFields base;
    float energy;
    int32_t frameCount;
    Il2CppObject* onFrame; // System.Action
};

struct BossEnergyCounterFields {
    GameEnergyCounterFields base;
    int32_t bossHealth;
};

} // namespace emberline::sim::runtime
