// The program's images and the order of its types.

#include "content.hpp"

namespace emberline::sim::runtime {

const std::vector<ImageDeclaration>& contentImages() {
    // The entries stand in the order of ImageId, from Corlib as 0 to Game as 3. Insert or move an
    // image only together with the enum.
    static const std::vector<ImageDeclaration> images = {
        {.name = "mscorlib.dll",
         .assemblyName = "mscorlib",
         .version = {4, 0, 0, 0},
         .publicKeyToken = {0xb7, 0x7a, 0x5c, 0x56, 0x19, 0x34, 0xe0, 0x89},
         .exportedTypes = {}},
        {.name = "UnityEngine.CoreModule.dll",
         .assemblyName = "UnityEngine.CoreModule",
         .version = {0, 0, 0, 0},
         .publicKeyToken = {},
         .exportedTypes = {}},
        // Colour moved to the core module long ago; the UI assembly still
        // forwards it, and a forwarder whose target was stripped is left -1.
        {.name = "UnityEngine.UI.dll",
         .assemblyName = "UnityEngine.UI",
         .version = {1, 0, 0, 0},
         .publicKeyToken = {},
         .exportedTypes = {"[UnityEngine.CoreModule]UnityEngine.Color", nullptr}},
        {.name = "Assembly-CSharp.dll",
         .assemblyName = "Assembly-CSharp",
         .version = {0, 0, 0, 0},
         .publicKeyToken = {},
         .exportedTypes = {}},
    };
    // The lambda runs once, on the first call, and copies the list above, so that list must be
    // initialised first. Generated.dll goes last to match ImageId::Generated, which is 4.
    static const std::vector<ImageDeclaration> withGenerated = [] {
        std::vector<ImageDeclaration> all = images;
        all.push_back({.name = "Generated.dll",
                       .assemblyName = "Generated",
                       .version = {1, 0, 0, 0},
                       .publicKeyToken = {},
                       .exportedTypes = {}});
        return all;
    }();
    // Both lists are static, so the returned reference stays valid for later calls.
    return kGeneratedTypeCount > 0 ? withGenerated : images;
}

const std::vector<TypeDeclaration>& contentTypes() {
    static const std::vector<TypeDeclaration> types = [] {
        std::vector<TypeDeclaration> all;
        // The calls follow the order of ImageId, which keeps the types of each image together.
        // Swapping the UI and game calls would also change which BuildInfo comes first.
        addCorlibTypes(all);
        addCoreModuleTypes(all);
        addUiTypes(all);
        addGameTypes(all);
        if (kGeneratedTypeCount > 0) addGeneratedTypes(all);
        return all;
    }();
    return types;
}

const std::vector<const char*>& contentPrebuiltGenericInstances() {
    static const std::vector<const char*> instances = [] {
        // This instance is present in every build; the generated ones are appended after it only
        // when the generated image exists.
        std::vector<const char*> all = {"System.Collections.Generic.List`1<System.Int32>"};
        if (kGeneratedTypeCount > 0) addGeneratedPrebuiltGenericInstances(all);
        return all;
    }();
    return instances;
}

} // namespace emberline::sim::runtime
